#include "platform/sys/ProcessHandle.h"

#include "platform/sys/Deadline.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace ovix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, -1 for no deadline, 0 once it has passed.
int WaitMilliseconds(bool limited, Clock::time_point deadline) {
    return limited ? MillisecondsLeft(deadline) : -1;
}

// A descriptor that turns readable when the process ends; -1 where the kernel lacks it.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

void CProcessHandle::ReapIfExited() {
    const auto pid = static_cast<pid_t>(process_.id);
    if (pid > 0 && !reaped_) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            reaped_ = true;
            status_ = status;
        }
    }
}

int CProcessHandle::ExitCode() const {
    return reaped_ && status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool CProcessHandle::Kill() {
    return process_.id > 0 && !reaped_ && ::kill(static_cast<pid_t>(process_.id), SIGKILL) == 0;
}

WaitResult CProcessHandle::Wait(int timeoutMs) {
    const auto pid = static_cast<pid_t>(process_.id);
    if (pid <= 0 || reaped_) {
        return WaitResult::kExited;
    }
    const bool limited = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    const int pidfd = OpenProcessDescriptor(pid);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped_ = true;
            status_ = status;
            break;
        }
        if (done < 0 && errno != EINTR) {
            // ECHILD: somebody else reaped it (SIGCHLD ignored, say); it has ended all the same.
            reaped_ = errno == ECHILD;
            break;
        }
        const int left = WaitMilliseconds(limited, deadline);
        if (left == 0) {
            break;
        }
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, left);  // ends at exit, time-out or signal; waitpid decides
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 || left > 5 ? 5 : left));
        }
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    if (reaped_) {
        return WaitResult::kExited;
    }
    return WaitMilliseconds(limited, deadline) == 0 ? WaitResult::kTimedOut : WaitResult::kFailed;
}

}  // namespace ovix::platform
