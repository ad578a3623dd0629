/*
 * Thin wrappers over POSIX socket calls that report errors as Windows Sockets numbers through
 * WinsockErrorFromErrno. WaitForSocketOrWake is the shared wait: ConnectWithTimeout switches a
 * blocking socket to non-blocking, and ConnectNonBlocking waits on it for POLLOUT or the wake
 * descriptor until the deadline. The outcome is then read with TakeSocketError, and the caller's
 * flags are restored afterwards.
 */
#include "platform/net/SocketCalls.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/net/WinsockError.h"
#include "platform/sys/Deadline.h"

namespace ovix::platform {

int LastSocketError() {
    return WinsockErrorFromErrno(errno);
}

long SendNoSignal(int socket, const void* bytes, std::size_t length, int flags) {
    return ::send(socket, bytes, length, flags | MSG_NOSIGNAL);
}

long SendToNoSignal(int socket, const void* bytes, std::size_t length, int flags,
                    const sockaddr_in& to) {
    return ::sendto(socket, bytes, length, flags | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

SocketWait WaitForSocket(int socket, short events, int timeoutMs, short* revents) {
    pollfd entry{socket, events, 0};
    // revents is copied out even when poll fails or times out; it then holds the 0 it was
    // initialized with.
    const int result = ::poll(&entry, 1, timeoutMs);
    if (revents != nullptr) {
        *revents = entry.revents;
    }
    if (result < 0) {
        return SocketWait::kFailed;
    }
    return result == 0 ? SocketWait::kTimedOut : SocketWait::kReady;
}

SocketWait WaitForSocketOrWake(int socket, short events, int wakeFd, int timeoutMs, short* revents,
                               bool* woken) {
    // poll() skips entries with a negative descriptor, so a missing one simply never
    // reports.
    pollfd entries[2] = {{socket, events, 0}, {wakeFd, POLLIN, 0}};
    const int result = ::poll(entries, 2, timeoutMs);
    if (revents != nullptr) {
        *revents = entries[0].revents;
    }
    if (woken != nullptr) {
        *woken = (entries[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    if (result < 0) {
        return SocketWait::kFailed;
    }
    return result == 0 ? SocketWait::kTimedOut : SocketWait::kReady;
}

bool SetTcpLiveness(int socket, const TcpLiveness& liveness) {
    const int on = 1;
    const unsigned int timeout = static_cast<unsigned int>(liveness.deliveryTimeoutMs);
    // &= rather than && means every option is still tried after one is refused; the result is
    // false if any of them failed.
    bool applied = true;
    applied &= ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0;
    applied &= ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    applied &= ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &liveness.keepIdleSeconds,
                            sizeof liveness.keepIdleSeconds) == 0;
    applied &= ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &liveness.keepIntervalSeconds,
                            sizeof liveness.keepIntervalSeconds) == 0;
    applied &= ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &liveness.keepCount,
                            sizeof liveness.keepCount) == 0;
    return applied;
}

bool SetReceiveBufferBytes(int socket, int bytes) {
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool SetResetOnClose(int socket) {
    // Linger switched on with a zero time is what makes close send a reset and discard unsent
    // data.
    const linger reset{1, 0};
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
}

int TakeSocketError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return LastSocketError();
    }
    // getsockopt with SO_ERROR returns the pending errno value and clears it, so a second call
    // gives 0.
    return error != 0 ? WinsockErrorFromErrno(error) : kWsaNoError;
}

namespace {

using Clock = std::chrono::steady_clock;

int ConnectNonBlocking(int socket, const sockaddr_in& to, Clock::time_point deadline, int wakeFd) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        return kWsaNoError;
    }
    // An interrupted connect goes on in the background, just as one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        return LastSocketError();
    }
    for (;;) {
        short revents = 0;
        bool woken = false;
        const SocketWait wait = WaitForSocketOrWake(socket, POLLOUT, wakeFd,
                                                    MillisecondsLeft(deadline), &revents, &woken);
        // A signal interrupted poll, so the wait starts again; the time left is taken anew from
        // the fixed deadline, so retries do not stretch the bound.
        if (wait == SocketWait::kFailed && errno == EINTR) {
            continue;
        }
        if (wait == SocketWait::kTimedOut) {
            return kWsaETIMEDOUT;
        }
        if (wait == SocketWait::kFailed) {
            return LastSocketError();
        }
        // Checked after the failure cases and before the socket's own result, so a wake wins even
        // when the connect finished at the same moment.
        if (woken) {
            return kWsaEINTR;
        }
        // POLLOUT alone says only that the attempt ended; the pending error tells success (0)
        // apart from a refusal or failure.
        return TakeSocketError(socket);
    }
}

}  // namespace

int ConnectWithTimeout(int socket, const sockaddr_in& to, int timeoutMs, int wakeFd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int flags = ::fcntl(socket, F_GETFL);
    // When the flags cannot be read, the socket is treated as already non-blocking and its mode is
    // left alone.
    const bool wasBlocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (wasBlocking) {
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    }
    const int result = ConnectNonBlocking(socket, to, deadline, wakeFd);
    if (wasBlocking) {
        ::fcntl(socket, F_SETFL, flags);
    }
    return result;
}

}  // namespace ovix::platform
