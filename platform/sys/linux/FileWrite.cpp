/*
 * Writes whole buffers to descriptors and appends lines to a file that is renamed to a single .old
 * copy once it passes a size limit.
 */
#include "platform/sys/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ovix::platform {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Partial writes are normal; the loop sends the rest until all bytes are out.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool AppendLine(const std::string& path, std::string_view line, std::size_t maxBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) > maxBytes) {
        const std::string old = path + ".old";
        std::rename(path.c_str(), old.c_str());  // a failure only lets the file grow on
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    std::string text(line);
    text.push_back('\n');
    const bool ok = WriteAll(fd, text);
    return (::close(fd) == 0) && ok;
}

}  // namespace ovix::platform
