#include "platform/sys/ProcessHandle.h"

#include <windows.h>

namespace ovix::platform {

namespace {

HANDLE HandleOf(const NativeProcess& process) {
    return reinterpret_cast<HANDLE>(process.handle);
}

}  // namespace

// Windows keeps no zombie to reap: dropping the handle closes it, and a running process goes on.
void CProcessHandle::ReapIfExited() {
    if (process_.handle != 0) {
        ::CloseHandle(HandleOf(process_));
        process_.handle = 0;
    }
}

int CProcessHandle::ExitCode() const {
    return reaped_ ? status_ : -1;
}

bool CProcessHandle::Kill() {
    // Exit code 137, as a shell reports a program ended by SIGKILL.
    return process_.handle != 0 && !reaped_ && ::TerminateProcess(HandleOf(process_), 137);
}

WaitResult CProcessHandle::Wait(int timeoutMs) {
    if (process_.handle == 0 || reaped_) {
        return WaitResult::kExited;
    }
    const DWORD waited = ::WaitForSingleObject(
        HandleOf(process_), timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_TIMEOUT) {
        return WaitResult::kTimedOut;
    }
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(HandleOf(process_), &code)) {
        return WaitResult::kFailed;
    }
    reaped_ = true;
    status_ = static_cast<int>(code);
    return WaitResult::kExited;
}

}  // namespace ovix::platform
