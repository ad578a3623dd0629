/*
 * Opens and tunes IPv4 sockets for the loopback tools and reads back their local addresses. Each
 * opener returns an empty descriptor on any failure, so callers only test validity;
 * LocalAddressToward builds on LocalAddressOf, reading the source address after a routing-only
 * connect.
 */
#include "platform/net/LoopbackSockets.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ovix::platform {

bool SetNonBlocking(int fd) {
    // The current flags are read first so that adding O_NONBLOCK keeps every other status flag as
    // it was.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetNoDelay(int fd) {
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

CUniqueFd OpenUdpSocket(const sockaddr_in& address) {
    CUniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsValid() ||
        bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return CUniqueFd();
    }
    return fd;
}

CUniqueFd OpenTcpListener(const sockaddr_in& address, int backlog) {
    CUniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsValid()) {
        return fd;
    }
    const int on = 1;
    // SO_REUSEADDR has to be set before bind to take effect on the port being bound.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd.Get(), backlog) != 0) {
        return CUniqueFd();
    }
    return fd;
}

sockaddr_in LocalAddressOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return sockaddr_in{};
    }
    return address;
}

sockaddr_in LocalAddressToward(const sockaddr_in& target) {
    // Connecting a datagram socket sends nothing; it only asks routing for the source.
    CUniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.IsValid() ||
        connect(fd.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        return sockaddr_in{};
    }
    sockaddr_in local = LocalAddressOf(fd.Get());
    // The connect gave the throwaway datagram socket an ephemeral port that means nothing to the
    // caller, so only the address is kept.
    local.sin_port = 0;
    return local;
}

}  // namespace ovix::platform
