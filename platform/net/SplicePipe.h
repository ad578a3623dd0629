// A pipe that moves bytes from a socket into a file inside the kernel (splice), so a body
// never passes through the program's own memory. Calls report as the system calls do: a
// count, or -1 with errno set.
#pragma once

#include <cstddef>

namespace ovix::platform {

class CSplicePipe {
public:
    CSplicePipe() = default;
    ~CSplicePipe();
    CSplicePipe(const CSplicePipe&) = delete;
    CSplicePipe& operator=(const CSplicePipe&) = delete;

    // Makes the pipe, asking for `capacity` bytes of room (the system may give less). False
    // when no pipe can be made.
    bool Open(std::size_t capacity);
    bool IsOpen() const { return ends_[0] >= 0; }
    // The room the pipe has: at most this much is taken from a socket in one call.
    std::size_t Capacity() const { return capacity_; }

    // Takes at most `length` bytes that are waiting on `socket` into the pipe without
    // waiting; 0 when the peer has closed, -1 with EAGAIN when nothing is waiting.
    long FromSocket(int socket, std::size_t length);
    // Moves `length` bytes held in the pipe into `file` at its position; all of them, or -1.
    long ToFile(int file, std::size_t length);
    // Drops whatever the pipe holds (after a failed write), by making it anew.
    bool Reset();
    void Close();

private:
    int ends_[2] = {-1, -1};
    std::size_t capacity_ = 0;
};

}  // namespace ovix::platform
