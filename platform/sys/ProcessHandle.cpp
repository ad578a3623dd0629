/*
 * Destruction and move assignment reap the held process if it has already exited. A move hands
 * over the process, reaped flag and status, and leaves the source as an empty handle.
 */
#include "platform/sys/ProcessHandle.h"

#include <utility>

namespace ovix::platform {

CProcessHandle::~CProcessHandle() {
    ReapIfExited();
}

CProcessHandle::CProcessHandle(CProcessHandle&& other) noexcept
    : process_(std::exchange(other.process_, NativeProcess{})),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, -1)) {}

CProcessHandle& CProcessHandle::operator=(CProcessHandle&& other) noexcept {
    if (this != &other) {
        ReapIfExited();
        process_ = std::exchange(other.process_, NativeProcess{});
        reaped_ = std::exchange(other.reaped_, false);
        status_ = std::exchange(other.status_, -1);
    }
    return *this;
}

}  // namespace ovix::platform
