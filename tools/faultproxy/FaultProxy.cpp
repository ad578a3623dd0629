/*
 * Runs one serving thread that accepts connections on a loopback listener and handles each to
 * completion before the next, so connection numbers match plan steps in arrival order. Each
 * request header is read byte by byte and recorded, then the step's script is sent or the request
 * goes upstream and the answer is relayed through the step's fault. Every wait polls the socket
 * together with the read end of a pipe; Stop writes one byte there, which ends any wait, a held
 * stalled connection included, and then joins the thread. The plan and the recorded requests are
 * shared with the caller's thread under lock_.
 */
#include "tools/faultproxy/FaultProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace ovix::tools {

namespace {

// Wait for each single byte of a request header.
constexpr int kRequestWaitMs = 5000;
// Wait for each read from upstream before the relay gives up on the connection.
constexpr int kUpstreamWaitMs = 10000;
// A header that reaches this size without a blank line is returned as read and still recorded and
// forwarded.
constexpr std::size_t kMaxRequestHeader = 65536;
constexpr std::size_t kChunk = 65536;

}  // namespace

CFaultProxy::CFaultProxy(FaultPlan plan, int upstreamPort)
    : plan_(std::move(plan)), upstreamPort_(upstreamPort) {}

CFaultProxy::~CFaultProxy() {
    Stop();
}

bool CFaultProxy::Start() {
    // A second Start while running changes nothing and keeps the port.
    if (thread_.joinable()) {
        return true;
    }
    int port = 0;
    listener_ = CProxySocket::ListenLoopback(&port);
    // Port 0 asks for any free port; ListenLoopback writes back the bound one. If pipe2 fails, the
    // listener stays open until Stop.
    if (!listener_.Valid() || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        return false;
    }
    port_ = port;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void CFaultProxy::Stop() {
    if (thread_.joinable()) {
        const char stop = 's';
        // The byte is never read, so the pipe stays readable and every later poll in the thread
        // sees the stop.
        [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    // Runs even when the thread never started, such as after a failed Start.
    listener_.Close();
    for (int& fd : stopPipe_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void CFaultProxy::SetPlan(FaultPlan plan) {
    std::lock_guard<std::mutex> guard(lock_);
    plan_ = std::move(plan);
}

std::vector<std::string> CFaultProxy::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool CFaultProxy::WaitReadable(int fd, int timeoutMs) {
    // A time-out, a poll error or any event on the pipe gives false, and the stop wins even when
    // `fd` is ready at the same time.
    pollfd entries[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, timeoutMs);
        // After EINTR the poll restarts with the full time-out.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || entries[1].revents != 0) {
            return false;
        }
        // POLLHUP and POLLERR count as ready too, so the following recv sees the close or the
        // error.
        return entries[0].revents != 0;
    }
}

bool CFaultProxy::SendSlowly(const CProxySocket& client, const char* data, std::size_t size,
                             int pauseMs) {
    for (std::size_t i = 0; i < size; ++i) {
        if (!client.SendAll(data + i, 1)) {
            return false;
        }
        // The pause ends early when the proxy stops or the client closes (or sends).
        pollfd entries[2] = {{client.Fd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int ready;
        do {
            ready = ::poll(entries, 2, pauseMs);
        } while (ready < 0 && errno == EINTR);
        // Any event (client data, hang-up or stop) or a poll error ends the sending; only a pause
        // with nothing happening goes on. For example, 100 bytes at 50 ms take about 5 seconds.
        if (ready != 0) {
            return false;
        }
    }
    return true;
}

void CFaultProxy::Trickle(const CProxySocket& client, const FaultStep& step) {
    if (!SendSlowly(client, step.script.data(), step.script.size(), step.pauseMs)) {
        return;
    }
    ::shutdown(client.Fd(), SHUT_WR);
    HoldUntilClosed(client);
}

void CFaultProxy::Serve() {
    // `continue` below still runs the increment, so a failed accept also uses up a step number.
    for (std::size_t connection = 0;; ++connection) {
        if (!WaitReadable(listener_.Fd(), -1)) {
            return;
        }
        CProxySocket client(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.Valid()) {
            continue;
        }
        FaultStep step;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The step is copied under the lock, so SetPlan may replace the plan while this
            // connection is served.
            step = plan_.StepFor(connection);
        }
        // Served on this thread, so the next accept waits until this connection is finished.
        ServeConnection(std::move(client), step);
    }
}

std::string CFaultProxy::ReadRequestHeader(const CProxySocket& client) {
    std::string header;
    char byte = 0;
    // Byte by byte, so nothing after the blank line is taken from the socket.
    while (header.size() < kMaxRequestHeader) {
        // Each byte gets its own 5 s wait, so a slow but steady client is read fully; a stop,
        // time-out, close or error gives empty.
        if (!WaitReadable(client.Fd(), kRequestWaitMs) || ::recv(client.Fd(), &byte, 1, 0) != 1) {
            return std::string();
        }
        header += byte;
        // For example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" is returned as soon as its last "\n"
        // arrives.
        if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) {
            return header;
        }
    }
    return header;
}

void CFaultProxy::ServeConnection(CProxySocket client, const FaultStep& step) {
    const std::string request = ReadRequestHeader(client);
    // With no header, the client is closed when `client` leaves scope, and nothing is recorded.
    if (request.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
    }
    // A script with a pause goes out one byte at a time; without one it goes out in one send.
    if (step.kind == FaultStep::Kind::kScript && step.pauseMs > 0) {
        Trickle(client, step);
        return;
    }
    if (step.kind == FaultStep::Kind::kScript) {
        client.SendAll(step.script.data(), step.script.size());
        ::shutdown(client.Fd(), SHUT_WR);
        HoldUntilClosed(client);
        return;
    }
    // With no upstream, every step that is not a script just closes the connection.
    if (upstreamPort_ == 0) {
        return;
    }
    CProxySocket upstream = CProxySocket::ConnectLoopback(upstreamPort_);
    // Only the header read above goes upstream; the client is not read again during the relay.
    if (!upstream.Valid() || !upstream.SendAll(request.data(), request.size())) {
        return;
    }
    bool reset = false;
    Relay(client, upstream, step, &reset);
    // The reset happens after Relay returns; every other kind closes normally when `client` leaves
    // scope.
    if (reset) {
        client.Reset();
    }
}

void CFaultProxy::Relay(const CProxySocket& client, const CProxySocket& upstream,
                        const FaultStep& step, bool* reset) {
    // Limited covers cut, reset and stall; a script step never reaches Relay.
    const bool limited =
        step.kind != FaultStep::Kind::kPass && step.kind != FaultStep::Kind::kTrickle;
    std::string headerSeen;  // the answer up to its blank line, to find where the body starts
    bool inBody = false;
    std::int64_t bodySent = 0;
    std::vector<char> chunk(kChunk);
    for (;;) {
        if (!WaitReadable(upstream.Fd(), kUpstreamWaitMs)) {
            return;
        }
        const ssize_t got = ::recv(upstream.Fd(), chunk.data(), chunk.size(), 0);
        if (got <= 0) {
            return;
        }
        std::size_t offset = 0;
        std::size_t length = static_cast<std::size_t>(got);
        // Until the blank line, the answer is kept in headerSeen, so a "\r\n\r\n" split across two
        // reads is still found.
        if (!inBody) {
            const std::size_t before = headerSeen.size();
            headerSeen.append(chunk.data(), length);
            const std::size_t end = headerSeen.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (!client.SendAll(chunk.data(), length)) {
                    return;
                }
                continue;
            }
            inBody = true;
            // The bytes of this chunk up to and including the blank line: with before=12 and the
            // blank line starting at 10 (an earlier read ended after "\r\n"), headerPart is
            // 10+4-12=2.
            const std::size_t headerPart = end + 4 - before;
            if (!client.SendAll(chunk.data(), headerPart)) {
                return;
            }
            offset = headerPart;
            length -= headerPart;
        }
        // The header went out at full speed; only the body is slowed.
        if (step.kind == FaultStep::Kind::kTrickle) {
            if (!SendSlowly(client, chunk.data() + offset, length, step.pauseMs)) {
                return;
            }
            continue;
        }
        std::size_t pass = length;
        if (limited) {
            // The rest of the allowance caps the send: with bodyBytes 4000, 3000 already sent and
            // 65536 read, pass is 1000.
            pass = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(length), step.bodyBytes - bodySent));
        }
        if (pass > 0 && !client.SendAll(chunk.data() + offset, pass)) {
            return;
        }
        bodySent += static_cast<std::int64_t>(pass);
        // With bodyBytes 0 this fires right after the header. An answer shorter than the limit is
        // relayed whole and ends when upstream closes.
        if (limited && bodySent >= step.bodyBytes) {
            if (step.kind == FaultStep::Kind::kReset) {
                *reset = true;
            } else if (step.kind == FaultStep::Kind::kStall) {
                HoldUntilClosed(client);
            }
            return;
        }
    }
}

void CFaultProxy::HoldUntilClosed(const CProxySocket& client) {
    char sink[512];
    // Discards whatever the client sends and returns on its close, an error or a stop.
    while (WaitReadable(client.Fd(), -1)) {
        if (::recv(client.Fd(), sink, sizeof sink, 0) <= 0) {
            return;
        }
    }
}

}  // namespace ovix::tools
