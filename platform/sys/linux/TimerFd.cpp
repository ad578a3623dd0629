/*
 * Wraps a non-blocking monotonic timerfd whose deadlines are absolute milliseconds on the same
 * clock that MonotonicMilliseconds reads. A caller arms it at now plus a delay, polls the
 * descriptor, then calls Drain to clear its readiness.
 */
#include "platform/sys/TimerFd.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace ovix::platform {

int64_t MonotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250,000,000 ns give 5250 ms; the part below a millisecond is truncated.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CTimerFd::CTimerFd() : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

CTimerFd::~CTimerFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool CTimerFd::ArmAt(int64_t atMs) {
    if (fd_ < 0) {
        return false;
    }
    if (atMs < 1) {
        atMs = 1;  // zero would disarm
    }
    itimerspec timer{};
    timer.it_value.tv_sec = static_cast<time_t>(atMs / 1000);
    // For example, 1500 ms becomes 1 s and 500,000,000 ns.
    timer.it_value.tv_nsec = static_cast<long>((atMs % 1000) * 1000000);
    return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &timer, nullptr) == 0;
}

bool CTimerFd::Disarm() {
    if (fd_ < 0) {
        return false;
    }
    itimerspec timer{};
    return ::timerfd_settime(fd_, 0, &timer, nullptr) == 0;
}

void CTimerFd::Drain() {
    if (fd_ >= 0) {
        uint64_t expiries = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd_, &expiries, sizeof expiries);
    }
}

}  // namespace ovix::platform
