/*
 * Finds message windows of other processes, and posts to them, by class name through the socket
 * path that CMessageWindow::Create binds. No guard lock is taken, so each answer holds only at the
 * moment it is made.
 */
#include "platform/ipc/WindowClass.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc/WindowMessage.h"
#include "platform/ipc/WindowSocket.h"

namespace ovix::platform {

bool FindWindowByClass(std::string_view windowClass) {
    const std::string path = WindowSocketPath(windowClass);
    // An invalid name or a refused runtime folder gives "" and counts as no window.
    return !path.empty() && ProbeWindowSocket(path) == WindowSocketState::kLive;
}

bool PostWindowMessage(std::string_view windowClass, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    const std::string path = WindowSocketPath(windowClass);
    if (path.empty()) {
        return false;
    }
    const CSocketAddress address(path);
    if (!address.IsValid()) {
        return false;
    }
    // An unbound socket; each post sends one datagram to the window's address.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const std::string text = FormatWindowMessage({message, wParam, lParam});
    ssize_t sent;
    do {
        // Never blocks: a full queue fails the post, as a full message queue would.
        sent = ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, address.Get(), address.Size());
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    // A partial or failed send, such as when the window's queue is full, reports false.
    return sent == static_cast<ssize_t>(text.size());
}

}  // namespace ovix::platform
