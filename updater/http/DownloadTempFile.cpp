#include "updater/http/DownloadTempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ovix::updater {

CDownloadTempFile::~CDownloadTempFile() {
    Close();
}

bool CDownloadTempFile::Open(const std::string& path, bool append) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return false;
    }
    const bool placed = append ? ::lseek(fd_, 0, SEEK_END) >= 0 : ::ftruncate(fd_, 0) == 0;
    if (!placed) {
        Close();
        return false;
    }
    return true;
}

bool CDownloadTempFile::Write(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd_, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void CDownloadTempFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace ovix::updater
