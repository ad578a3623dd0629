// One timer as a file descriptor (Linux timerfd on the monotonic clock), so a program can keep
// all its deadlines in its own poll loop. Readable once the armed time has come.
#pragma once

#include <cstdint>

namespace ovix::platform {

// Milliseconds of the monotonic clock that CTimerFd uses.
int64_t MonotonicMilliseconds();

class CTimerFd {
public:
    CTimerFd();
    ~CTimerFd();
    CTimerFd(const CTimerFd&) = delete;
    CTimerFd& operator=(const CTimerFd&) = delete;

    // -1 when the descriptor could not be created.
    int Descriptor() const { return fd_; }
    // Fires once at the monotonic time `atMs` (at once when it has passed).
    bool ArmAt(int64_t atMs);
    bool Disarm();
    // Clears the readable state after an expiry.
    void Drain();

private:
    int fd_ = -1;
};

}  // namespace ovix::platform
