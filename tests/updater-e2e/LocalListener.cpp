/*
 * Opens a non-blocking loopback TCP socket on a port the system picks and listens with a backlog
 * of 16, never accepting on its own. TakeConnections accepts, counts and closes what has queued.
 * On any setup failure the socket is closed and Port stays 0.
 */
#include "tests/updater-e2e/LocalListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/LoopbackAddress.h"

namespace ovix::updater::e2e {

CLocalListener::CLocalListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in address = platform::LoopbackAddress(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0) {
        Close();
        return;
    }
    port_ = platform::BoundPort(fd_);
}

CLocalListener::~CLocalListener() {
    Close();
}

int CLocalListener::TakeConnections() {
    int count = 0;
    while (fd_ >= 0) {
        const int client = ::accept(fd_, nullptr, nullptr);
        // Non-blocking accept fails once the queue is empty, which ends the count.
        if (client < 0) {
            break;
        }
        ::close(client);
        ++count;
    }
    return count;
}

void CLocalListener::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace ovix::updater::e2e
