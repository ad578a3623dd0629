// Writing files below a folder without ever leaving it: every step below the folder works on
// open folder descriptors and never follows a symbolic link, so a link planted inside the
// folder cannot redirect a write elsewhere. Used to install program files from an update
// package, whose entry names are not trusted.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace ovix::platform {

// An open folder (a descriptor). Moving transfers ownership; the descriptor closes with it.
class CSafeFolder {
public:
    CSafeFolder() = default;
    ~CSafeFolder();
    CSafeFolder(CSafeFolder&& other) noexcept;
    CSafeFolder& operator=(CSafeFolder&& other) noexcept;
    CSafeFolder(const CSafeFolder&) = delete;
    CSafeFolder& operator=(const CSafeFolder&) = delete;

    // Opens `path`, which is trusted: links in it are followed as usual.
    static CSafeFolder Open(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Opens the subfolder `relative` ("a/b/c", no empty, "." or ".." components), creating
    // missing folders with mode 0755. A component that is a symbolic link is removed and
    // replaced by a new folder; one that is another kind of file makes it fail.
    CSafeFolder Subfolder(std::string_view relative) const;

    // The permission bits of the regular file `name` in this folder, or `fallback` when there
    // is none (a link is not followed and counts as none).
    mode_t ExistingFileMode(const std::string& name, mode_t fallback) const;

    // Removes the file or link `relative` ("a/b/c") below this folder, or the folder there
    // when `folder` and it is empty, never following a link on the way. True when nothing of
    // that kind is there afterwards: also when it never was, when a component on the way is
    // no folder, and for a folder that still holds something (it stays). False when the
    // removal itself failed.
    bool RemoveBelow(std::string_view relative, bool folder) const;

    // Whether the paths `a` and `b` below this folder name one and the same file (as they do
    // for names differing in letter case only, on a file system that ignores it).
    bool SameFile(std::string_view a, std::string_view b) const;

    // Flushes the whole file system this folder lives on to the disk: one call after a batch
    // of renames, much cheaper than a flush per file.
    bool SyncFileSystem() const;

private:
    explicit CSafeFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A file written beside its final place under a temporary name and moved into place (one
// rename, which replaces whatever is there, a link included, without following it) only on
// Commit. Dropped without Commit, the temporary file is removed and the old file stays.
class CStagedFile {
public:
    CStagedFile() = default;
    ~CStagedFile();
    CStagedFile(CStagedFile&& other) noexcept;
    CStagedFile& operator=(CStagedFile&& other) noexcept;
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;

    // Creates the temporary file for `name` in `folder` (which must stay open until Commit or
    // Discard) with permission bits `mode`. Invalid on failure.
    static CStagedFile Create(const CSafeFolder& folder, std::string name, mode_t mode);

    bool IsValid() const { return fd_ >= 0; }

    // Appends bytes (buffered; the buffer goes out when full and at Commit). False once any
    // write failed, for this and every later call.
    bool Write(const char* data, size_t size);

    // Writes what is buffered, sets the modification time (when `modified` is not -1), closes
    // and renames into place. False, with the temporary file removed, on any failure.
    bool Commit(std::time_t modified);

    // Removes the temporary file; the old file stays.
    void Discard();

private:
    bool Flush();

    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string tempName_;
    std::string buffer_;
    bool failed_ = false;
};

// Removes the temporary files of CStagedFile anywhere below `folder` (links not followed), as
// an installation that was killed half-way leaves them. Only for a caller that knows no
// installation into `folder` runs now. Returns how many were removed.
int RemoveStagedLeftovers(const std::string& folder);

}  // namespace ovix::platform
