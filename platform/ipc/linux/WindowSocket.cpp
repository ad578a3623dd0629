/*
 * Builds and probes the Unix socket addresses of message windows under <runtime>/windows.
 * CSocketAddress turns a file path into a sockaddr_un; when the path is too long for sun_path, it
 * opens the parent folder and addresses the socket through /proc/self/fd. ProbeWindowSocket tells
 * a bound socket from a leftover file by connecting to it.
 */
#include "platform/ipc/WindowSocket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipc/RuntimeGuard.h"

namespace ovix::platform {
namespace {

constexpr const char* kWindowsFolder = "windows";

}  // namespace

CSocketAddress::CSocketAddress(const std::string& path) {
    address_.sun_family = AF_UNIX;
    // SetPath needs the path shorter than sun_path so a NUL still follows it.
    if (SetPath(path)) {
        valid_ = true;
        return;
    }
    const auto slash = path.rfind('/');
    // A path with no slash, or one right under "/", has no folder to shorten it with, and the
    // address stays invalid.
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    // The folder descriptor stays open for the address's whole life, because the /proc/self/fd
    // path names it.
    folderFd_ = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ >= 0) {
        valid_ = SetPath("/proc/self/fd/" + std::to_string(folderFd_) + path.substr(slash));
    }
}

CSocketAddress::~CSocketAddress() {
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

bool CSocketAddress::SetPath(const std::string& path) {
    if (path.empty() || path.size() >= sizeof(address_.sun_path)) {
        return false;
    }
    std::memset(address_.sun_path, 0, sizeof(address_.sun_path));
    std::memcpy(address_.sun_path, path.data(), path.size());
    return true;
}

std::string WindowSocketPath(std::string_view windowClass) {
    if (!IsValidRuntimeName(windowClass)) {
        return {};
    }
    const std::string folder = RuntimeSubfolder(kWindowsFolder);
    if (folder.empty()) {
        return {};
    }
    return folder + "/" + std::string(windowClass);
}

std::string WindowGuardPath() {
    const std::string folder = RuntimeSubfolder(kWindowsFolder);
    // The lock file sits beside the windows folder, so no class name can clash with it.
    return folder.empty() ? std::string() : folder + ".lock";
}

WindowSocketState ProbeWindowSocket(const std::string& path) {
    const CSocketAddress address(path);
    if (!address.IsValid()) {
        return WindowSocketState::kAbsent;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return WindowSocketState::kAbsent;
    }
    // A datagram connect succeeds only when a socket is bound at the path.
    const int rc = ::connect(fd, address.Get(), address.Size());
    const int error = errno;
    ::close(fd);
    if (rc == 0) {
        return WindowSocketState::kLive;
    }
    // ENOENT means no file; any other failure, such as a file nobody has bound, counts as stale.
    return error == ENOENT ? WindowSocketState::kAbsent : WindowSocketState::kStale;
}

}  // namespace ovix::platform
