/*
 * Owns the two ends of a non-blocking pipe that splice moves socket data through on its way to a
 * file. Open records the room the system granted in capacity_, and FromSocket clamps each take to
 * it. ToFile drains the pipe in a loop, and Reset reopens the pipe at that size to drop leftovers.
 */
#include "platform/net/SplicePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ovix::platform {

CSplicePipe::~CSplicePipe() {
    Close();
}

bool CSplicePipe::Open(std::size_t capacity) {
    Close();
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // After a pipe2 failure the array's contents are unspecified; setting -1 keeps IsOpen and
        // Close correct.
        ends_[0] = ends_[1] = -1;
        return false;
    }
    // A larger pipe moves more per call; the default size is kept when the system refuses.
    const int given = ::fcntl(ends_[1], F_SETPIPE_SZ, static_cast<int>(capacity));
    const int size = given > 0 ? given : ::fcntl(ends_[1], F_GETPIPE_SZ);
    capacity_ = size > 0 ? static_cast<std::size_t>(size) : 4096;
    return true;
}

long CSplicePipe::FromSocket(int socket, std::size_t length) {
    if (length > capacity_) {
        length = capacity_;
    }
    return static_cast<long>(
        ::splice(socket, nullptr, ends_[1], nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK));
}

long CSplicePipe::ToFile(int file, std::size_t length) {
    std::size_t moved = 0;
    while (moved < length) {
        const ssize_t n = ::splice(ends_[0], nullptr, file, nullptr, length - moved, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // splice returning 0 means the pipe ran dry before length bytes were moved; EIO
                // gives that -1 a cause.
                errno = EIO;
            }
            return -1;
        }
        moved += static_cast<std::size_t>(n);
    }
    return static_cast<long>(moved);
}

bool CSplicePipe::Reset() {
    return Open(capacity_);
}

void CSplicePipe::Close() {
    for (int& end : ends_) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

}  // namespace ovix::platform
