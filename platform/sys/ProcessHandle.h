// A started child process that can be waited on with a time-out, in the manner of a process
// handle. Dropping the handle does not stop the process; an exited child is reaped then, a
// running one is left to run (and reaped by whoever inherits it when this process ends).
#pragma once

#include <cstdint>

namespace ovix::platform {

// A process's ID as the system numbers it.
using ProcessId = std::int64_t;

// The system's own reference to a started process: on Linux its ID is enough, on Windows the
// starter also hands over the process handle (owned by CProcessHandle from then on).
struct NativeProcess {
    ProcessId id = -1;
    std::intptr_t handle = 0;
};

enum class WaitResult {
    kExited,    // the process has ended (or no process was started: nothing to wait for)
    kTimedOut,  // still running when the time ran out
    kFailed,    // the wait itself failed
};

class CProcessHandle {
public:
    CProcessHandle() = default;
    explicit CProcessHandle(NativeProcess process) : process_(process) {}
    ~CProcessHandle();
    CProcessHandle(CProcessHandle&& other) noexcept;
    CProcessHandle& operator=(CProcessHandle&& other) noexcept;
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;

    bool IsValid() const { return process_.id > 0; }
    ProcessId Pid() const { return process_.id; }

    // Waits at most timeoutMs (-1 without limit) for the process to end. Returns at once
    // with kExited for an invalid handle or a process already reaped.
    WaitResult Wait(int timeoutMs);
    // Exit status as the system reports it (waitpid's status on Linux, the exit code on
    // Windows), once Wait returned kExited; -1 before.
    int RawStatus() const { return status_; }
    // The exit code the program ended with, once Wait returned kExited; -1 before. A process
    // killed by a signal (Linux) reports -1; one ended by Kill on Windows reports 137.
    int ExitCode() const;
    // Ends the process at once (SIGKILL, TerminateProcess). False when there is no process
    // or it has already been waited for.
    bool Kill();

private:
    void ReapIfExited();

    NativeProcess process_;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace ovix::platform
