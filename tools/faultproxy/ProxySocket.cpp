/*
 * Wraps socket calls for the fault proxy: a loopback listener and connector that return an invalid
 * socket on any failure, a send loop that finishes or fails, and a close with a reset.
 */
#include "tools/faultproxy/ProxySocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/LoopbackAddress.h"

namespace ovix::tools {

void CProxySocket::Reset() {
    if (fd_.IsValid()) {
        // Linger on with a zero time makes the close send RST instead of FIN and drop any unsent
        // data.
        linger hard{1, 0};
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    Close();
}

bool CProxySocket::SendAll(const char* bytes, std::size_t length) const {
    while (length > 0) {
        // MSG_NOSIGNAL turns a gone peer into an error instead of SIGPIPE; partial sends move the
        // pointer on.
        const ssize_t sent = ::send(fd_.Get(), bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A send of 0 also counts as failure, so the loop cannot spin.
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

CProxySocket CProxySocket::ListenLoopback(int* port) {
    CProxySocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) {
        return listener;
    }
    const int on = 1;
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // `*port` is also an input: 0 asks for any free port.
    const sockaddr_in address = platform::LoopbackAddress(static_cast<uint16_t>(*port));
    if (::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Fd(), 16) != 0) {
        return CProxySocket();
    }
    // A bound port of 0 is treated as a failure, leaving `*port` untouched.
    const uint16_t bound = platform::BoundPort(listener.Fd());
    if (bound == 0) {
        return CProxySocket();
    }
    *port = bound;
    return listener;
}

CProxySocket CProxySocket::ConnectLoopback(int port) {
    CProxySocket connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.Valid()) {
        return connection;
    }
    const sockaddr_in address = platform::LoopbackAddress(static_cast<uint16_t>(port));
    if (::connect(connection.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
        return CProxySocket();
    }
    return connection;
}

}  // namespace ovix::tools
