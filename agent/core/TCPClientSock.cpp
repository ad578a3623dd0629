#include "agent/core/TCPClientSock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>

#include "platform/net/HostLookup.h"
#include "platform/net/SocketCalls.h"
#include "platform/net/WinsockError.h"
#include "platform/sys/Deadline.h"

namespace ovix::agent {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool CTCPClientSock::SetBufferSize(std::uint16_t n) {
    buffer_ = std::make_unique<std::uint8_t[]>(std::size_t{n} + 1);
    bufferSize_ = n;
    return true;
}

int CTCPClientSock::Open() {
    const int created = Create(SOCK_STREAM, 0);
    if (created != 0) {
        return created;
    }
    const int socket = Socket();
    const int noDelay = 1;  // frames are small and latency matters more than packing
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (hasLiveness_) {
        platform::SetTcpLiveness(socket, liveness_);
    }
    if (sendBufferBytes_ > 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes_, sizeof sendBufferBytes_);
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0) {
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
            SetBindAddress(text);
            SetPort(ntohs(bound.sin_port));
        }
    }
    const int started = StartPoll();
    if (started != 0) {
        Close();
        return started;
    }
    return 0;
}

int CTCPClientSock::Connect(std::string_view host, std::uint16_t port) {
    const int connected = ConnectUnarmed(host, port);
    if (connected == 0) {
        ArmPoll(true);
    }
    return connected;
}

int CTCPClientSock::ConnectUnarmed(std::string_view host, std::uint16_t port, int wakeFd) {
    const int socket = Socket();
    if (socket == kInvalidSocket) {
        return -1;
    }
    const std::string cut(host.substr(0, kMaxHostLength));
    {
        CLockGuard guard(hostLock_);
        host_ = cut;
    }
    SetRemotePort(port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // One bound for the lookup and the connect together. A name is looked up on a thread
    // of its own, so neither a slow resolver nor a server that drops the connection
    // request holds the caller beyond the bound or past a wake.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    int lookupError = 0;
    if (cut.empty() ||
        !platform::LookupIpv4(cut, kConnectTimeoutMs, wakeFd, &to.sin_addr, &lookupError)) {
        SetRemotePort(0);
        return lookupError == platform::kWsaEINTR ? -2 : -3;
    }
    if (platform::ConnectWithTimeout(socket, to, platform::MillisecondsLeft(deadline), wakeFd) !=
        platform::kWsaNoError) {
        SetRemotePort(0);
        return -2;
    }
    return 0;
}

int CTCPClientSock::Close() {
    ArmPoll(false);
    ShutdownSocket();  // wakes the poll thread and any send at once
    StopPoll();
    return CBaseSock::Close();
}

long CTCPClientSock::Send(const std::uint8_t* bytes, long length, int flags) {
    const int socket = Socket();
    if (socket == kInvalidSocket) {
        return -1;
    }
    if (bytes == nullptr || length <= 0) {
        return -2;
    }
    return platform::SendNoSignal(socket, bytes, static_cast<std::size_t>(length), flags);
}

long CTCPClientSock::Receive(std::uint8_t* buffer, long size, int flags) {
    const int socket = Socket();
    if (socket == kInvalidSocket) {
        return -1;
    }
    if (buffer == nullptr || size <= 0) {
        return -2;
    }
    return ::recv(socket, buffer, static_cast<std::size_t>(size), flags);
}

std::string CTCPClientSock::Host() const {
    CLockGuard guard(hostLock_);
    return host_;
}

int CTCPClientSock::OnReadable() {
    // Readable with nothing waiting: the peer closed the connection or it failed.
    int waiting = 0;
    if (::ioctl(Socket(), FIONREAD, &waiting) != 0 || waiting <= 0) {
        OnReceive(0, nullptr);
        return 0;
    }
    int seen = 0;
    // A bounded number of reads per call: under a flood that never pauses, the poll thread
    // still comes back to its loop, where a stop is seen.
    for (int reads = 0; waiting > 0 && reads < kReadsPerWake; ++reads) {
        // Only whether anything was seen matters; a long flood must not overflow the sum.
        seen = waiting < INT_MAX - seen ? seen + waiting : INT_MAX;
        const long received = Receive(buffer_.get(), bufferSize_, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            OnReceive(0, nullptr);
            return 0;
        }
        if (received > 0) {
            OnReceive(received, buffer_.get());
        }
        if (::ioctl(Socket(), FIONREAD, &waiting) != 0) {
            waiting = 0;
        }
    }
    return seen;
}

}  // namespace ovix::agent
