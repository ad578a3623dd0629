#include "platform/sys/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace ovix::platform {

RegularFileOpen OpenRegularFileForReading(const std::string& path, CUniqueFd& file) {
    file.Reset();
    // O_PATH opens nothing for reading: a pipe does not wait for a writer here.
    CUniqueFd handle(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!handle.IsValid()) {
        return errno == ENOENT || errno == ENOTDIR ? RegularFileOpen::kMissing
                                                   : RegularFileOpen::kFailed;
    }
    struct stat seen {};
    if (::fstat(handle.Get(), &seen) != 0) {
        return RegularFileOpen::kFailed;
    }
    if (!S_ISREG(seen.st_mode)) {
        return RegularFileOpen::kNotRegular;
    }
    // The descriptor's own entry in /proc reopens the very file checked above, whatever the
    // name points to by now.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.Get());
    CUniqueFd reading(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    if (!reading.IsValid() || ::fstat(reading.Get(), &opened) != 0 ||
        opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        return RegularFileOpen::kFailed;
    }
    file = std::move(reading);
    return RegularFileOpen::kOpen;
}

std::optional<std::uint64_t> FreeBytesOnFileSystemOf(const std::string& folder) {
    struct statvfs info {};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace ovix::platform
