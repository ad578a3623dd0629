#include "updater/net/SocketPrimitives.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/net/HostLookup.h"
#include "platform/net/SocketCalls.h"
#include "platform/net/SplicePipe.h"
#include "platform/net/WinsockError.h"
#include "platform/sys/Deadline.h"
#include "updater/net/NetError.h"

namespace ovix::updater {

namespace {

using Clock = std::chrono::steady_clock;
using platform::SocketWait;

// A "would block" right after poll reported the socket ready: the readiness was spurious,
// so give the peer a moment instead of spinning.
constexpr auto kWouldBlockPause = std::chrono::milliseconds(100);

int Fail(int code) {
    SetLastNetError(code);
    return -1;
}

// Waits for `events` until the deadline. kReady when the socket can be used now (an error
// or hang-up also counts: the next call reports it).
SocketWait WaitUntil(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        short revents = 0;
        const SocketWait wait =
            platform::WaitForSocket(socket, events, platform::MillisecondsLeft(deadline), &revents);
        if (wait == SocketWait::kFailed && errno == EINTR) {
            continue;
        }
        return wait;
    }
}

// What a send or receive does after "would block": waits for readiness until the call's
// deadline. A socket that poll reported ready is used at once; only a "would block" that
// still comes after that readiness is followed by a short pause.
class CReadyWait {
public:
    CReadyWait(int socket, short events, int timeoutMs)
        : socket_(socket),
          events_(events),
          deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // 0 when the call may try again, -1 (error stored) on time-out or failure.
    int AfterWouldBlock() {
        if (pollSaidReady_) {
            std::this_thread::sleep_for(kWouldBlockPause);
            if (Clock::now() >= deadline_) {
                return Fail(platform::kWsaETIMEDOUT);
            }
        }
        const SocketWait wait = WaitUntil(socket_, events_, deadline_);
        if (wait == SocketWait::kTimedOut) {
            return Fail(platform::kWsaETIMEDOUT);
        }
        if (wait == SocketWait::kFailed) {
            return Fail(platform::LastSocketError());
        }
        pollSaidReady_ = true;
        return 0;
    }

private:
    int socket_;
    short events_;
    Clock::time_point deadline_;
    bool pollSaidReady_ = false;
};

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// After a send or receive failed: 0 when the call may try again (it was interrupted, or it
// would block and the socket became ready in time), -1 (error stored) otherwise.
int RetryAfterFailedTransfer(CReadyWait& ready) {
    if (errno == EINTR) {
        return 0;
    }
    if (!WouldBlock()) {
        return Fail(platform::LastSocketError());
    }
    return ready.AfterWouldBlock();
}

}  // namespace

int InitNetwork() {
    return 0;
}

int CreateStreamSocket() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return Fail(platform::LastSocketError());
    }
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int error = platform::LastSocketError();
        ::close(socket);
        return Fail(error);
    }
    return socket;
}

std::uint32_t ResolveHost(const char* host, bool /*allowThread*/, int* lookupError, int timeoutMs) {
    in_addr address{};
    int error = platform::kWsaHOST_NOT_FOUND;
    const bool found = platform::LookupIpv4(host, timeoutMs, &address, &error);
    if (lookupError != nullptr) {
        *lookupError = error;
    }
    return found ? address.s_addr : kNoAddress;
}

int ConnectWithTimeout(int socket, const sockaddr_in& address, int timeoutMs) {
    const int error = platform::ConnectWithTimeout(socket, address, timeoutMs);
    return error == platform::kWsaNoError ? 0 : Fail(error);
}

int ConnectToHost(int socket, const char* host, std::uint16_t port, int timeoutMs,
                  bool allowThread) {
    // The lookup gets the same bound as the connect: a resolver that does not answer must not
    // hold the update run (and its named mutex) for good.
    int lookupError = 0;
    const std::uint32_t address = ResolveHost(host, allowThread, &lookupError, timeoutMs);
    if (address == kNoAddress) {
        return Fail(lookupError);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    return ConnectWithTimeout(socket, to, timeoutMs);
}

long SendWithTimeout(int socket, const char* bytes, long length, int timeoutMs) {
    CReadyWait ready(socket, POLLOUT, timeoutMs);
    for (;;) {
        const long sent = platform::SendNoSignal(socket, bytes, static_cast<size_t>(length), 0);
        if (sent >= 0) {
            return sent;
        }
        if (RetryAfterFailedTransfer(ready) != 0) {
            return -1;
        }
    }
}

long SendAll(int socket, const char* bytes, long length, int timeoutMs) {
    long total = 0;
    while (total < length) {
        const long sent = SendWithTimeout(socket, bytes + total, length - total, timeoutMs);
        if (sent <= 0) {
            break;
        }
        total += sent;
    }
    return total;
}

long RecvWithTimeout(int socket, char* buffer, long length, int timeoutMs) {
    // Bytes already waiting are taken at once; only an empty socket is waited for.
    CReadyWait ready(socket, POLLIN, timeoutMs);
    for (;;) {
        const long received = ::recv(socket, buffer, static_cast<size_t>(length), 0);
        if (received > 0) {
            return received;
        }
        if (received == 0) {
            // Only the peer's close is left: a failure, not an empty read.
            return Fail(platform::kWsaEDISCON);
        }
        if (RetryAfterFailedTransfer(ready) != 0) {
            return -1;
        }
    }
}

long RecvIntoPipeWithTimeout(int socket, platform::CSplicePipe& pipe, long length, int timeoutMs) {
    CReadyWait ready(socket, POLLIN, timeoutMs);
    for (;;) {
        const long received = pipe.FromSocket(socket, static_cast<size_t>(length));
        if (received > 0) {
            return received;
        }
        if (received == 0) {
            return Fail(platform::kWsaEDISCON);
        }
        if (errno == EINVAL) {
            return Fail(platform::kWsaEOPNOTSUPP);  // no splicing from this socket
        }
        if (RetryAfterFailedTransfer(ready) != 0) {
            return -1;
        }
    }
}

int CloseSocket(int socket) {
    return ::close(socket);
}

}  // namespace ovix::updater
