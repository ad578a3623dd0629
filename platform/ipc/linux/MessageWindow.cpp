/*
 * Owns one bound Unix datagram socket at <runtime>/windows/<class> that other processes post text
 * messages to. Create takes the windows guard lock, refuses when a live window already holds the
 * class, removes a stale socket file and binds. It records that file's inode so Destroy, again
 * under the guard, removes the file only while it is still this window's. Receive reads datagrams
 * without blocking and waits with poll between reads, dropping any datagram that does not parse.
 */
#include "platform/ipc/MessageWindow.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/ipc/RuntimeGuard.h"
#include "platform/ipc/WindowSocket.h"
#include "platform/sys/Deadline.h"

namespace ovix::platform {

CMessageWindow::CMessageWindow(int fd, std::string path, std::string guardPath,
                               unsigned long long inode)
    : fd_(fd), path_(std::move(path)), guardPath_(std::move(guardPath)), inode_(inode) {}

CMessageWindow::~CMessageWindow() {
    Destroy();
}

CMessageWindow::CMessageWindow(CMessageWindow&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      guardPath_(std::move(other.guardPath_)),
      inode_(std::exchange(other.inode_, 0)) {}

CMessageWindow& CMessageWindow::operator=(CMessageWindow&& other) noexcept {
    if (this != &other) {
        Destroy();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        guardPath_ = std::move(other.guardPath_);
        inode_ = std::exchange(other.inode_, 0);
    }
    return *this;
}

CMessageWindow CMessageWindow::Create(std::string_view windowClass) {
    std::string path = WindowSocketPath(windowClass);
    if (path.empty()) {
        return {};
    }
    const CSocketAddress address(path);
    if (!address.IsValid()) {
        return {};
    }
    // The guard makes "no live owner, so replace the stale socket and bind" one step against
    // another process creating the same window.
    std::string guardPath = WindowGuardPath();
    CRuntimeGuard guard(guardPath);
    if (!guard.IsHeld()) {
        return {};
    }
    // A live socket means another window owns the class, so no second one is made. A stale file is
    // removed because bind fails on an existing path.
    switch (ProbeWindowSocket(path)) {
        case WindowSocketState::kLive:
            return {};
        case WindowSocketState::kStale:
            ::unlink(path.c_str());
            break;
        case WindowSocketState::kAbsent:
            break;
    }
    // Non-blocking, so recv never waits; every wait happens in poll, where the time-out applies.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    // The inode is read right after bind, while the guard still keeps others from replacing the
    // file.
    if (::bind(fd, address.Get(), address.Size()) != 0 || ::lstat(path.c_str(), &info) != 0) {
        ::close(fd);
        return {};
    }
    return CMessageWindow(fd, std::move(path), std::move(guardPath),
                          static_cast<unsigned long long>(info.st_ino));
}

std::optional<WindowMessage> CMessageWindow::Receive(int timeoutMs) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    // A negative time-out only clamps the deadline; wait stays -1 below, so poll blocks without
    // end.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        char buffer[kMaxWindowMessageText + 1];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n >= 0) {
            // A datagram longer than a message arrives cut to the buffer and is refused by
            // the length check in the parser.
            if (auto message =
                    ParseWindowMessage(std::string_view(buffer, static_cast<size_t>(n)))) {
                return message;
            }
            continue;  // malformed: dropped
        }
        // EINTR takes the same path as an empty queue: on to poll, not a failure.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return std::nullopt;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = MillisecondsLeft(deadline);
            // Once the deadline leaves no time, return without one last poll.
            if (wait == 0) {
                return std::nullopt;
            }
        }
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready <= 0) {
            return std::nullopt;  // time-out, or a signal the caller wants to see
        }
    }
}

void CMessageWindow::Destroy() {
    if (fd_ < 0) {
        return;
    }
    {
        // If the guard cannot be had, the file is left behind; later probes see it as stale, and
        // the next Create removes it.
        CRuntimeGuard guard(guardPath_);
        // Remove the socket file only while it is still the one we bound.
        struct stat info {};
        // Another window may have replaced a stale file at this path; its inode differs, so its
        // socket is kept.
        if (guard.IsHeld() && ::lstat(path_.c_str(), &info) == 0 &&
            static_cast<unsigned long long>(info.st_ino) == inode_) {
            ::unlink(path_.c_str());
        }
        ::close(fd_);
    }
    // Resetting makes Destroy safe to repeat and the destructor a no-op afterwards.
    fd_ = -1;
    inode_ = 0;
}

}  // namespace ovix::platform
