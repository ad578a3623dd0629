#include "platform/ipc/RuntimeGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ipc/RuntimeFolder.h"

namespace ovix::platform {

namespace {
constexpr auto kGuardRetryPause = std::chrono::milliseconds(5);
}  // namespace

bool IsValidRuntimeName(std::string_view name) {
    constexpr std::size_t kMaxNameLength = 200;
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") {
        return false;
    }
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string RuntimeSubfolder(const char* subfolder) {
    const std::string runtime = RuntimeFolder();
    if (runtime.empty()) {
        return {};
    }
    // Held to the same rules as the runtime folder itself: a file, a link or another user's
    // folder in its place would let objects go unseen (or be seen by others).
    std::string folder = runtime + "/" + subfolder;
    std::string error;
    if (!PreparePrivateFolder(folder, "runtime subfolder", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return folder;
}

CRuntimeGuard::CRuntimeGuard(const std::string& lockFile, int waitMs) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "ovix: lock file %s refused: %s\n", lockFile.c_str(),
                     std::strerror(errno));
        return;
    }
    // The guard is held only for a few file operations; a holder that keeps it for seconds
    // is stuck or hostile, and waiting for it without end would hang every program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kGuardRetryPause);
    }
    std::fprintf(stderr, "ovix: lock file %s refused: %s\n", lockFile.c_str(),
                 errno == EWOULDBLOCK ? "another process holds it" : std::strerror(errno));
    ::close(fd);
}

CRuntimeGuard::~CRuntimeGuard() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the description drops the lock
    }
}

}  // namespace ovix::platform
