// Installs an update package: a zip archive whose entries sit below one top-level folder
// that mirrors the program folder. Reads through minizip's unzip interface in 2048-byte
// chunks and reports each chunk before it is written, so a window can move its bar.
//
// Entry names are untrusted (see common/package/EntryName.h) and a program file is never left half
// written: each file goes to a temporary file beside its target and replaces the target only
// when its data ended cleanly and its CRC matched. ExtractAll installs the local control
// file "conupdate.cfg" last and only when every other entry was installed, so a failed
// installation never records the new version.
//
// One thread: the extractor is used by the thread that owns it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/SafeFolder.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// Receives the size of every chunk just before it is written (the progress message).
class IExtractProgress {
public:
    virtual ~IExtractProgress() = default;
    virtual void OnExtractProgress(uint32_t chunkBytes) = 0;
};

struct EntryInfo {
    std::string name;  // as in the archive; "/" is this system's separator already
    std::string comment;
    uint32_t versionMadeBy = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDateTime = 0;  // date in the high 16 bits, time in the low 16 bits
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;  // declared; the data must have exactly this many bytes
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    bool folder = false;  // a name ending with "/", or the MS-DOS folder bit (0x10)

    // Unix permission bits recorded by a Unix zip tool (0 when the entry carries none).
    uint32_t UnixPermissions() const;
    bool IsSymbolicLink() const;
};

// The DOS date and time of an entry, read as local time. -1 when it is no valid time.
std::time_t DosTimeToLocal(uint32_t dosDateTime);

class CPackageExtractor {
public:
    static constexpr size_t kChunkSize = 2048;
    static constexpr uint32_t kNewFileMode = 0644;

    CPackageExtractor() = default;
    virtual ~CPackageExtractor();
    CPackageExtractor(const CPackageExtractor&) = delete;
    CPackageExtractor& operator=(const CPackageExtractor&) = delete;

    // Opens the archive at `path` (closing any open one) and sets the target folder to the
    // archive's absolute path without its extension. False when it is no readable archive or
    // no regular file (a named pipe is not opened for reading at all).
    bool OpenArchive(const std::string& path);
    // Opens the archive on the already open `package` (a copy of the descriptor is kept; the
    // target folder is left as it is). Everything read afterwards comes from that descriptor,
    // never from a name.
    bool OpenArchive(const platform::CUniqueFd& package);
    // True when the archive library closed the archive without error.
    bool CloseArchive();
    bool IsOpen() const { return archive_ != nullptr; }

    uint32_t CountEntries() const;
    bool FirstEntry();
    bool NextEntry();
    bool ReadEntryInfo(EntryInfo& info) const;

    // Writes the current entry into `folder` (the target folder when empty), under
    // `newName` when one is given, else under its name without its top-level folder.
    bool ExtractEntry(std::string_view folder = {}, std::string_view newName = {});

    // The current file entry's data in memory, when it declares no more than `limit` bytes and
    // its data has exactly that many and passes the CRC check; nothing otherwise.
    std::optional<std::string> ReadCurrentData(uint64_t limit);

    // Every entry into the target folder, whatever each one gives; then one flush of the
    // file system. False when nothing could be tried.
    bool ExtractAll();

    // False when `path` exists and is not a folder, or cannot be created.
    bool SetTargetFolder(const std::string& path);
    const std::string& TargetFolder() const { return targetFolder_; }

    void SetProgressWindow(IExtractProgress* progress) { progress_ = progress; }

    // The launcher version that the installed control file names: the package's own is
    // replaced by it (the package carries no launcher). Without one the package's stays.
    void KeepLauncherVersion(std::optional<int> version) { keptLauncherVersion_ = version; }

    // What the last ExtractAll did, for the caller and for tests.
    struct Outcome {
        int installed = 0;  // entries written (files and folders)
        int failed = 0;     // entries that should have been written and were not
        int refused = 0;    // of those: unsafe names and links
        int removed = 0;    // files and folders removed as the control file names them gone
        bool controlFileInstalled = false;
        // Something failed (the control file, when the package had one, is then not installed).
        bool controlFileHeldBack = false;
        // Relative paths (entry names where none could be made) of what failed.
        std::vector<std::string> failedNames;
    };
    const Outcome& LastOutcome() const { return outcome_; }

private:
    enum class Staged { kWritten, kFailed, kRefused, kRoot };

    // A file entry's data in a temporary file, not yet in place. The file removes itself
    // through the parent's descriptor, so an assignment gives up the old file before the old
    // parent (the member-wise one closed the parent first and left the file behind).
    struct StagedEntry {
        StagedEntry() = default;
        StagedEntry(StagedEntry&&) noexcept = default;
        StagedEntry& operator=(StagedEntry&& other) noexcept {
            file = std::move(other.file);
            parent = std::move(other.parent);
            modified = other.modified;
            controlFile = other.controlFile;
            relative = std::move(other.relative);
            removed = std::move(other.removed);
            return *this;
        }
        StagedEntry(const StagedEntry&) = delete;
        StagedEntry& operator=(const StagedEntry&) = delete;
        ~StagedEntry() = default;  // members go in reverse order: the file before its parent

        platform::CSafeFolder parent;
        platform::CStagedFile file;
        std::time_t modified = -1;
        bool controlFile = false;          // the local control file at the target's top
        std::string relative;              // where the file lands below the target
        std::vector<std::string> removed;  // the control file's files gone since the last release
    };

    // Writes the current entry: a folder is created at once, a file is left staged in
    // `staged` (valid file) for the caller to put in place.
    Staged StageCurrent(std::string_view folder, std::string_view newName, StagedEntry& staged);
    // The control file goes through memory: its launcher version is kept, its removed files read.
    bool StageControlFile(const EntryInfo& info, StagedEntry& staged);
    // Removes what the control file names gone (never what this package installed); each
    // failure counts, so that the control file is then held back.
    void RemoveGoneFiles(const platform::CSafeFolder& target,
                         const std::vector<std::string>& removed,
                         const std::vector<std::string>& installed);

    void* archive_ = nullptr;  // unzFile
    platform::CUniqueFd packageFd_;
    int descriptor_ = -1;  // packageFd_'s number, which minizip's streams read
    std::string targetFolder_;
    IExtractProgress* progress_ = nullptr;
    std::optional<int> keptLauncherVersion_;
    Outcome outcome_;
};

}  // namespace ovix::launcher
