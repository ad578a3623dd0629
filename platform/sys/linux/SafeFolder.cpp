/*
 * Works on files below a folder held open as a descriptor: paths are resolved with the *at calls
 * relative to it, and links are not followed along the way. CSafeFolder opens, walks or creates
 * subfolders, and removes entries. CStagedFile writes into a uniquely named temporary file in such
 * a folder and buffers small writes. Commit flushes, sets the modification time, closes the file
 * and renames it over the target; Discard or destruction unlinks the temporary. A staged file
 * keeps only the folder's descriptor number, so the CSafeFolder must outlive it.
 */
#include "platform/sys/SafeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ovix::platform {

namespace {

// Writes go out in blocks of this size: few system calls without holding much memory.
constexpr size_t kWriteBlock = 64 * 1024;
constexpr mode_t kFolderMode = 0755;
// A name already taken (EEXIST) is retried this many times, each with a fresh counter value.
constexpr int kTempNameAttempts = 16;
// Every temporary name starts with this, which is how RemoveStagedLeftovers recognises them.
constexpr std::string_view kStagedPrefix = ".ovix-staged-";

// O_NOFOLLOW makes a link in the last component fail instead of being entered.
int OpenSubfolderNoFollow(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One component below `parent`: an existing folder is opened, a missing one created, a link
// replaced by a folder; anything else fails.
int EnterOrCreate(int parent, const std::string& name) {
    // A later round retries the open after a link was removed or a folder was made; EEXIST from
    // mkdirat, when another process made it first, also leads to another open.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = OpenSubfolderNoFollow(parent, name);
        if (fd >= 0) {
            return fd;
        }
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                return -1;  // a file (or something else) where a folder belongs
            }
            // The link itself is removed, never its target; the next round creates a real folder.
            if (::unlinkat(parent, name.c_str(), 0) != 0) {
                return -1;
            }
        } else if (errno != ENOENT) {
            return -1;
        }
        if (::mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shared by all threads, so staged files in one process get distinct names; the process id keeps
// processes apart.
std::atomic<unsigned> tempCounter{0};

}  // namespace

CSafeFolder::~CSafeFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

CSafeFolder::CSafeFolder(CSafeFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CSafeFolder& CSafeFolder::operator=(CSafeFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CSafeFolder CSafeFolder::Open(const std::string& path) {
    return CSafeFolder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

CSafeFolder CSafeFolder::Subfolder(std::string_view relative) const {
    if (fd_ < 0) {
        return CSafeFolder();
    }
    // A duplicate, so walking and replacing current never closes this folder's own descriptor.
    CSafeFolder current(::dup(fd_));
    while (current.IsOpen() && !relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        // Empty, . and .. components are refused, so a walk cannot climb out of this folder:
        // a/../b and a//b both give a closed folder, while a trailing slash is accepted.
        if (name.empty() || name == "." || name == "..") {
            return CSafeFolder();
        }
        // Assigning closes the previous level's descriptor; a failed step leaves current closed,
        // which ends the loop with an empty result.
        current = CSafeFolder(EnterOrCreate(current.fd_, name));
    }
    return current;
}

mode_t CSafeFolder::ExistingFileMode(const std::string& name, mode_t fallback) const {
    struct stat info {};
    if (fd_ >= 0 && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
        return info.st_mode & 07777;
    }
    return fallback;
}

// True when nothing of the asked kind is left at the path: it was removed, was missing, is now
// another kind, or is a folder that still has entries. False on a bad path or an unexpected error.
bool CSafeFolder::RemoveBelow(std::string_view relative, bool folder) const {
    if (fd_ < 0) {
        return false;
    }
    CSafeFolder current(::dup(fd_));
    std::string leaf;
    while (current.IsOpen()) {
        const size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            leaf = name;
            break;
        }
        relative.remove_prefix(slash + 1);
        const int next = OpenSubfolderNoFollow(current.fd_, name);
        if (next < 0) {
            // Missing, or a link or file where the folder was: nothing of ours below it.
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        }
        current = CSafeFolder(next);
    }
    if (!current.IsOpen()) {
        return false;
    }
    struct stat info {};
    if (::fstatat(current.fd_, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(info.st_mode) != folder) {
        return true;  // another kind of file by that name now: not the one that went
    }
    if (::unlinkat(current.fd_, leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0) {
        return true;
    }
    // A folder that is not empty stays and still counts as success.
    return folder && (errno == ENOTEMPTY || errno == EEXIST);
}

bool CSafeFolder::SameFile(std::string_view a, std::string_view b) const {
    struct stat first {};
    struct stat second {};
    return fd_ >= 0 && ::fstatat(fd_, std::string(a).c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(fd_, std::string(b).c_str(), &second, AT_SYMLINK_NOFOLLOW) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CSafeFolder::SyncFileSystem() const {
    return fd_ >= 0 && ::syncfs(fd_) == 0;
}

CStagedFile::~CStagedFile() {
    Discard();
}

CStagedFile::CStagedFile(CStagedFile&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      buffer_(std::move(other.buffer_)),
      failed_(other.failed_) {}

CStagedFile& CStagedFile::operator=(CStagedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        folderFd_ = std::exchange(other.folderFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        tempName_ = std::move(other.tempName_);
        buffer_ = std::move(other.buffer_);
        failed_ = other.failed_;
    }
    return *this;
}

CStagedFile CStagedFile::Create(const CSafeFolder& folder, std::string name, mode_t mode) {
    CStagedFile file;
    if (!folder.IsOpen() || name.empty()) {
        return file;
    }
    // A short name of its own rather than the target's name plus a suffix, which could pass
    // the file system's length limit.
    for (int attempt = 0; attempt < kTempNameAttempts && file.fd_ < 0; ++attempt) {
        // Example: process 4321 tries .ovix-staged-4321-0, then the next counter value, and so on;
        // only EEXIST leads to another try.
        file.tempName_ = std::string(kStagedPrefix) + std::to_string(::getpid()) + "-" +
                         std::to_string(tempCounter.fetch_add(1));
        // O_EXCL makes creation fail on any existing name, link included, so an existing file is
        // never opened or written.
        file.fd_ = ::openat(folder.Fd(), file.tempName_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (file.fd_ < 0) {
        // Clearing the name keeps Discard from unlinking a file this call did not create.
        file.tempName_.clear();
        return file;
    }
    file.folderFd_ = folder.Fd();
    file.name_ = std::move(name);
    // Created 0600 and then set exactly, so the umask does not decide a program's mode.
    if (::fchmod(file.fd_, mode) != 0) {
        // Discard closes and unlinks and leaves fd_ at -1, so every later Write and Commit fails.
        file.Discard();
    }
    file.buffer_.reserve(kWriteBlock);
    return file;
}

bool CStagedFile::Flush() {
    if (!failed_ && !buffer_.empty()) {
        // After a failed write the buffer is still dropped and failed_ stays set, so later writes
        // and Commit fail.
        failed_ = !WriteAll(fd_, buffer_.data(), buffer_.size());
    }
    buffer_.clear();
    return !failed_;
}

bool CStagedFile::Write(const char* data, size_t size) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    // Example: with 60 KiB buffered, a 10 KiB write would pass 64 KiB, so the buffer goes out
    // first and the 10 KiB is then buffered.
    if (buffer_.size() + size > kWriteBlock && !Flush()) {
        return false;
    }
    // Blocks of 64 KiB or more skip the buffer, which the step above has already emptied.
    if (size >= kWriteBlock) {
        failed_ = !WriteAll(fd_, data, size);
        return !failed_;
    }
    buffer_.append(data, size);
    return true;
}

bool CStagedFile::Commit(std::time_t modified) {
    if (fd_ < 0) {
        return false;
    }
    bool ok = Flush();
    // A time of -1 leaves the modification time as it is; the access time is never changed
    // (UTIME_OMIT).
    if (ok && modified != static_cast<std::time_t>(-1)) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
        ok = ::futimens(fd_, times) == 0;
    }
    ok = ::close(std::exchange(fd_, -1)) == 0 && ok;
    // renameat replaces any existing target in one step, so readers see either the old file or the
    // whole new one.
    if (ok && ::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) == 0) {
        tempName_.clear();
        folderFd_ = -1;
        return true;
    }
    Discard();
    return false;
}

void CStagedFile::Discard() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!tempName_.empty() && folderFd_ >= 0) {
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
    }
    tempName_.clear();
    folderFd_ = -1;
    buffer_.clear();
}

int RemoveStagedLeftovers(const std::string& folder) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    // Links to folders are not entered: what they point to is not the program folder's.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Only the file name is matched, at any depth; folders with the prefix are kept.
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.starts_with(kStagedPrefix) && !it->is_directory(ignored) &&
            fs::remove(it->path(), ignored)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace ovix::platform
