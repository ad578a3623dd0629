/*
 * Extracts a zip update package with minizip, reading the archive only through a duplicated
 * descriptor and custom stream callbacks with a read-ahead block. Entry names are placed by
 * PlaceEntry, and each file is written as a staged file below a CSafeFolder, then committed with
 * its zip time. ExtractAll stages entries in archive order and commits each file at once. It holds
 * the last control-file entry back, then applies its removal list and syncs. Only when nothing
 * failed is the control file committed, followed by a second sync. OpenArchive must succeed before
 * any other call; CloseArchive, also run by the destructor, resets the state.
 */
#include "launcher/core/PackageExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "common/MainClientContract.h"
#include "common/package/EntryName.h"
#include "common/tagreader/ControlFile.h"
#include "platform/sys/RegularFile.h"

namespace ovix::launcher {

using package::EntryPlace;
using package::EntryTarget;
using package::PlaceEntry;

namespace {

// The MS-DOS directory attribute in the low byte of the external attributes; it is passed to
// IsFolderEntry next to the name.
constexpr uint32_t kDosFolderBit = 0x10;
// High byte of versionMadeBy naming the Unix host system; only then do the high 16 bits of the
// external attributes hold a Unix st_mode.
constexpr uint32_t kMadeByUnix = 3;
// File-type bits of st_mode; compared with the symbolic-link type below.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymbolicLink = 0120000;
// Only read, write and execute bits are taken from a package: set-user-id and the like are
// not something an update should hand out.
constexpr uint32_t kPermissionBits = 0777;

// The archive handle is kept untyped in the member, so every minizip call goes through this cast.
unzFile Archive(void* archive) {
    return static_cast<unzFile>(archive);
}

// minizip reads the archive through these, over the one descriptor the extractor holds: every
// stream minizip opens keeps its own position and reads with pread, so nothing reaches the
// archive by its name again. minizip reads headers a few bytes at a time, so small reads are
// served from a read-ahead block (one pread per block, as stdio would buffer them).
struct DescriptorStream {
    // Size of the read-ahead block; a read of at least this much that the block cannot serve skips
    // the block.
    static constexpr size_t kBlock = 64 * 1024;

    int fd = -1;
    // Each stream's own logical offset, moved only by reads and seeks on that stream, never by the
    // shared descriptor's offset.
    uint64_t position = 0;
    // Set by the last failed read and reported to minizip through StreamError.
    bool failed = false;
    std::vector<char> block = std::vector<char>(kBlock);
    // The block holds bytes [blockStart, blockStart + blockLength) of the file; length 0 means
    // nothing is cached.
    uint64_t blockStart = 0;
    size_t blockLength = 0;
};

// Only read-only opens are served; the name minizip passes is ignored, and opaque points at the
// extractor's descriptor_, so every stream reads the same file from offset 0.
voidpf OpenStream(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    auto* stream = new DescriptorStream;
    stream->fd = *static_cast<const int*>(opaque);
    return stream;
}

// Up to `size` bytes at `offset`, fewer only at the end of the file; -1 on a failed read.
ssize_t ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Copies what the cached block covers and refills the block at the current position when it runs
// out. For example, with bytes 0 to 65535 cached, a 30-byte read at 65530 takes 6 bytes from the
// block, refills at 65536 and copies the other 24. A refill of 0 bytes, which is end of file, ends
// the read short.
uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* at = static_cast<DescriptorStream*>(stream);
    auto* out = static_cast<char*>(buffer);
    uLong done = 0;
    while (done < size) {
        const bool inBlock =
            at->position >= at->blockStart && at->position < at->blockStart + at->blockLength;
        if (inBlock) {
            const size_t from = static_cast<size_t>(at->position - at->blockStart);
            const size_t take = std::min(static_cast<size_t>(size - done), at->blockLength - from);
            std::copy_n(at->block.data() + from, take, out + done);
            done += take;
            at->position += take;
            continue;
        }
        // Reading into the block and copying out again would gain nothing at this size; one direct
        // read serves it and the call returns, short if the file ends.
        if (size - done >= DescriptorStream::kBlock) {  // large reads bypass the block
            const ssize_t got = ReadAt(at->fd, out + done, size - done, at->position);
            // Cleared again by a successful read, so StreamError reflects only the latest direct
            // read.
            at->failed = got < 0;
            if (got > 0) {
                done += static_cast<uLong>(got);
                at->position += static_cast<uint64_t>(got);
            }
            break;
        }
        const ssize_t got = ReadAt(at->fd, at->block.data(), at->block.size(), at->position);
        at->blockStart = at->position;
        // A failed or empty refill leaves an empty block, so old bytes are never served for the
        // new position.
        at->blockLength = got > 0 ? static_cast<size_t>(got) : 0;
        if (got <= 0) {
            at->failed = got < 0;
            break;
        }
    }
    return done;
}

// Streams open read-only, so minizip is told no byte was written.
uLong WriteStream(voidpf, voidpf, const void*, uLong) {
    return 0;  // read only
}

ZPOS64_T TellStream(voidpf, voidpf stream) {
    return static_cast<DescriptorStream*>(stream)->position;
}

// End-relative seeks take the file size at the time of the seek. A position beyond the end is
// accepted, and reads there return 0 bytes.
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* at = static_cast<DescriptorStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = at->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END: {
            struct stat info {};
            if (::fstat(at->fd, &info) != 0) {
                return -1;
            }
            base = static_cast<uint64_t>(info.st_size);
            break;
        }
        default:
            return -1;
    }
    at->position = base + offset;
    return 0;
}

// Releases the stream allocated by OpenStream; the descriptor stays open, since packageFd_ owns
// it.
int CloseStream(voidpf, voidpf stream) {
    delete static_cast<DescriptorStream*>(stream);
    return 0;
}

int StreamError(voidpf, voidpf stream) {
    return static_cast<DescriptorStream*>(stream)->failed ? 1 : 0;
}

// The program folder and the folder given for the notice copy are trusted paths; only what
// comes from the archive is checked.
bool EnsureFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

}  // namespace

// Gives 0 for entries not made on Unix, and callers then fall back to another mode. For example,
// external attributes 0x81ED0000 carry st_mode 0100755, which gives 0755.
uint32_t EntryInfo::UnixPermissions() const {
    if ((versionMadeBy >> 8) != kMadeByUnix) {
        return 0;
    }
    return (externalAttributes >> 16) & kPermissionBits;
}

bool EntryInfo::IsSymbolicLink() const {
    return (versionMadeBy >> 8) == kMadeByUnix &&
           ((externalAttributes >> 16) & kUnixTypeMask) == kUnixSymbolicLink;
}

// Unpacks the MS-DOS fields: day in bits 0-4, month in 5-8 and years since 1980 in 9-15, then
// two-second units, minutes and hours. An out-of-range field returns -1 instead of letting mktime
// roll it over; for example, month field 0 gives tm_mon -1.
std::time_t DosTimeToLocal(uint32_t dosDateTime) {
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    std::tm local{};
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_sec = static_cast<int>(time & 31) * 2;
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_isdst = -1;  // the local rules of that day decide
    if (local.tm_mday < 1 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59) {
        return static_cast<std::time_t>(-1);
    }
    return std::mktime(&local);
}

CPackageExtractor::~CPackageExtractor() {
    CloseArchive();
}

// The file must be a regular file. Its path without the extension becomes the target folder:
// /opt/app/update.zip extracts into /opt/app/update.
bool CPackageExtractor::OpenArchive(const std::string& path) {
    CloseArchive();
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    platform::CUniqueFd package;
    if (error || platform::OpenRegularFileForReading(absolute.string(), package) !=
                     platform::RegularFileOpen::kOpen) {
        return false;
    }
    if (!OpenArchive(package)) {
        return false;
    }
    // Set only after the descriptor overload returns, because that overload's CloseArchive clears
    // targetFolder_.
    targetFolder_ = std::filesystem::path(absolute).replace_extension().string();
    return true;
}

// The duplicate, marked close-on-exec, belongs to the extractor, so the caller's descriptor may be
// closed afterwards. Since streams use pread, the file offset both share is never moved. The
// target folder stays empty until OpenArchive(path) or SetTargetFolder sets it.
bool CPackageExtractor::OpenArchive(const platform::CUniqueFd& package) {
    CloseArchive();
    if (!package.IsValid()) {
        return false;
    }
    packageFd_.Reset(::fcntl(package.Get(), F_DUPFD_CLOEXEC, 0));
    if (!packageFd_.IsValid()) {
        return false;
    }
    descriptor_ = packageFd_.Get();
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    // minizip hands this pointer to OpenStream for every stream, so descriptor_ must stay
    // unchanged while the archive is open.
    functions.opaque = &descriptor_;
    // The name only tells minizip that there is something to open; the streams read the
    // descriptor.
    archive_ = unzOpen2_64("update package", &functions);
    if (archive_ == nullptr) {
        packageFd_.Reset();
    }
    return archive_ != nullptr;
}

// Returns false when nothing was open and otherwise whether minizip closed cleanly. The target
// folder is cleared in both cases, and any open entry is closed before the archive.
bool CPackageExtractor::CloseArchive() {
    if (archive_ == nullptr) {
        targetFolder_.clear();
        return false;
    }
    unzCloseCurrentFile(Archive(archive_));
    const bool closed = unzClose(Archive(archive_)) == UNZ_OK;
    archive_ = nullptr;
    packageFd_.Reset();
    targetFolder_.clear();
    return closed;
}

// 0 means either no open archive or unreadable global info; ExtractAll refuses both.
uint32_t CPackageExtractor::CountEntries() const {
    unz_global_info64 info{};
    if (archive_ == nullptr || unzGetGlobalInfo64(Archive(archive_), &info) != UNZ_OK) {
        return 0;
    }
    return static_cast<uint32_t>(info.number_entry);
}

bool CPackageExtractor::FirstEntry() {
    return archive_ != nullptr && unzGoToFirstFile(Archive(archive_)) == UNZ_OK;
}

bool CPackageExtractor::NextEntry() {
    return archive_ != nullptr && unzGoToNextFile(Archive(archive_)) == UNZ_OK;
}

// The first call only learns the name and comment lengths; the second reads them into buffers of
// exactly that size. Info is reset first, so a failure leaves default values.
bool CPackageExtractor::ReadEntryInfo(EntryInfo& info) const {
    info = EntryInfo();
    if (archive_ == nullptr) {
        return false;
    }
    unz_file_info64 raw{};
    if (unzGetCurrentFileInfo64(Archive(archive_), &raw, nullptr, 0, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    // The whole name, however long: a name cut to a buffer would name another file.
    std::vector<char> name(raw.size_filename + 1, '\0');
    std::vector<char> comment(raw.size_file_comment + 1, '\0');
    if (unzGetCurrentFileInfo64(Archive(archive_), &raw, name.data(), name.size(), nullptr, 0,
                                comment.data(), comment.size()) != UNZ_OK) {
        return false;
    }
    info.name.assign(name.data(), raw.size_filename);
    info.comment.assign(comment.data(), raw.size_file_comment);
    info.versionMadeBy = static_cast<uint32_t>(raw.version);
    info.versionNeeded = static_cast<uint32_t>(raw.version_needed);
    info.flags = static_cast<uint32_t>(raw.flag);
    info.compressionMethod = static_cast<uint32_t>(raw.compression_method);
    info.dosDateTime = static_cast<uint32_t>(raw.dosDate);
    info.crc32 = static_cast<uint32_t>(raw.crc);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.internalAttributes = static_cast<uint32_t>(raw.internal_fa);
    info.externalAttributes = static_cast<uint32_t>(raw.external_fa);
    info.folder = package::IsFolderEntry(info.name, (info.externalAttributes & kDosFolderBit) != 0);
    return true;
}

// The base is the given folder or the target folder. Symbolic links are refused, folder entries
// are created through the safe root, and file entries are written to a staged file. A non-empty
// newName replaces the placed name, so it also skips control-file detection. kRoot entries are
// skipped without being counted as failures.
CPackageExtractor::Staged CPackageExtractor::StageCurrent(std::string_view folder,
                                                          std::string_view newName,
                                                          StagedEntry& staged) {
    if (archive_ == nullptr) {
        return Staged::kFailed;
    }
    const std::string base(folder.empty() ? std::string_view(targetFolder_) : folder);
    if (!EnsureFolder(base)) {
        return Staged::kFailed;
    }
    EntryInfo info;
    if (!ReadEntryInfo(info)) {
        return Staged::kFailed;
    }
    // A link from a package could point anywhere; its target would be written through later.
    if (info.IsSymbolicLink()) {
        return Staged::kRefused;
    }
    const platform::CSafeFolder root = platform::CSafeFolder::Open(base);
    if (info.folder) {
        const EntryTarget target = PlaceEntry(info.name, true);
        if (target.place == EntryPlace::kRoot) {
            return Staged::kRoot;  // the top-level folder: the target folder itself
        }
        if (target.place != EntryPlace::kInstall) {
            return Staged::kRefused;
        }
        // A folder entry has no staged file; the caller tells it from a file by staged.file being
        // invalid.
        return root.Subfolder(target.relative).IsOpen() ? Staged::kWritten : Staged::kFailed;
    }

    std::string relative(newName);
    if (relative.empty()) {
        const EntryTarget target = PlaceEntry(info.name, false);
        if (target.place == EntryPlace::kRefused) {
            return Staged::kRefused;
        }
        if (target.place == EntryPlace::kRoot) {
            return Staged::kRoot;
        }
        relative = target.relative;
        // A control-file entry is written under the fixed control-file name and flagged, so
        // ExtractAll can hold it back.
        if (package::IsControlFileEntry(relative)) {
            relative = package::ControlFileEntryName();
            staged.controlFile = true;
        }
    }
    const size_t slash = relative.rfind('/');
    const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    staged.parent =
        root.Subfolder(slash == std::string::npos ? std::string_view()
                                                  : std::string_view(relative).substr(0, slash));
    // A name ending in "/" leaves an empty leaf and fails here.
    if (!staged.parent.IsOpen() || leaf.empty()) {
        return Staged::kFailed;
    }
    const uint32_t permissions = info.UnixPermissions();
    // The package's permissions come first; without them an existing file keeps its mode, and a
    // new file gets kNewFileMode.
    const mode_t mode =
        permissions != 0 ? permissions : staged.parent.ExistingFileMode(leaf, kNewFileMode);
    staged.file = platform::CStagedFile::Create(staged.parent, leaf, mode);
    if (!staged.file.IsValid()) {
        return Staged::kFailed;
    }
    if (staged.controlFile) {
        return StageControlFile(info, staged) ? Staged::kWritten : Staged::kFailed;
    }
    staged.relative = relative;
    if (unzOpenCurrentFile(Archive(archive_)) != UNZ_OK) {
        staged.file.Discard();
        return Staged::kFailed;
    }
    // An entry whose data ends before its declared size ends "cleanly" for minizip, which
    // then skips the CRC; one that goes on past it would write what no size announced. Either
    // fails as a CRC error does.
    std::array<char, kChunkSize> chunk;
    // Stays at most info.uncompressedSize, so the subtraction below never wraps.
    uint64_t written = 0;
    int n = 0;
    while (true) {
        n = unzReadCurrentFile(Archive(archive_), chunk.data(), kChunkSize);
        if (n <= 0) {
            break;
        }
        // For example, with a declared size of 10 and chunks of 8 and then 4, the second check
        // finds 4 greater than 2 and fails the entry.
        if (static_cast<uint64_t>(n) > info.uncompressedSize - written) {
            n = -1;
            break;
        }
        written += static_cast<uint64_t>(n);
        if (progress_ != nullptr) {
            progress_->OnExtractProgress(static_cast<uint32_t>(n));
        }
        if (!staged.file.Write(chunk.data(), static_cast<size_t>(n))) {
            n = -1;
            break;
        }
    }
    // Reports a CRC mismatch once the whole entry was read.
    const int closed = unzCloseCurrentFile(Archive(archive_));
    // n is 0 only at a clean end; -1 from a read error, an overlong entry or a failed write
    // discards the staged file, as do a CRC error and a short total.
    if (n != 0 || closed != UNZ_OK || written != info.uncompressedSize) {
        staged.file.Discard();
        return Staged::kFailed;
    }
    staged.modified = DosTimeToLocal(info.dosDateTime);
    return Staged::kWritten;
}

// The control text is read into memory in full, up to its size limit, because it is parsed and
// perhaps edited before being written. The staged file is not committed here; ExtractAll decides
// when.
bool CPackageExtractor::StageControlFile(const EntryInfo& info, StagedEntry& staged) {
    std::optional<std::string> data = ReadCurrentData(tagreader::kControlFileSizeLimit);
    if (!data) {
        staged.file.Discard();
        return false;
    }
    if (progress_ != nullptr) {
        progress_->OnExtractProgress(static_cast<uint32_t>(data->size()));
    }
    // The removal list is kept with the staged entry and applied by ExtractAll only when no entry
    // failed.
    staged.removed = tagreader::ReadRemovedFiles(*data);
    int packageLevel = 0;
    int packageLauncher = 0;
    tagreader::ParseControlText(*data, packageLevel, packageLauncher);
    // Only when a launcher version to keep is set and differs from the package's is the text
    // rewritten; otherwise it is written unchanged.
    if (keptLauncherVersion_ && *keptLauncherVersion_ != packageLauncher) {
        // The launcher is no part of a package: the installed one stays, and so does its
        // version, until the updater replaces it.
        // A file the edit refuses (no patch element) names no level either: taken as it is.
        if (std::optional<std::string> kept =
                tagreader::WithLauncherVersion(*data, *keptLauncherVersion_)) {
            data = std::move(kept);
        }
    }
    if (!staged.file.Write(data->data(), data->size())) {
        staged.file.Discard();
        return false;
    }
    staged.modified = DosTimeToLocal(info.dosDateTime);
    return true;
}

// An entry over the limit is refused before any allocation. The data must be exactly the declared
// size: one further byte read must give 0, and closing then reports a CRC mismatch.
std::optional<std::string> CPackageExtractor::ReadCurrentData(uint64_t limit) {
    EntryInfo info;
    if (archive_ == nullptr || !ReadEntryInfo(info) || info.uncompressedSize > limit ||
        unzOpenCurrentFile(Archive(archive_)) != UNZ_OK) {
        return std::nullopt;
    }
    std::string data(static_cast<size_t>(info.uncompressedSize), '\0');
    const int n = data.empty() ? 0
                               : unzReadCurrentFile(Archive(archive_), data.data(),
                                                    static_cast<unsigned>(data.size()));
    char beyond = 0;
    const bool exact = n == static_cast<int>(data.size()) &&
                       unzReadCurrentFile(Archive(archive_), &beyond, 1) == 0;
    const bool closed = unzCloseCurrentFile(Archive(archive_)) == UNZ_OK;
    if (!exact || !closed) {
        return std::nullopt;
    }
    return data;
}

// A folder entry has nothing to commit and succeeds as written; a control file staged here is
// committed at once, with no removals.
bool CPackageExtractor::ExtractEntry(std::string_view folder, std::string_view newName) {
    StagedEntry staged;
    const Staged result = StageCurrent(folder, newName, staged);
    if (result != Staged::kWritten) {
        return false;
    }
    return !staged.file.IsValid() || staged.file.Commit(staged.modified);
}

// Returns false only when nothing could be tried; per-entry results go to outcome_. For example,
// when one of three files fails, failed is 1, removals are skipped, the control file stays
// uncommitted and controlFileHeldBack is true.
bool CPackageExtractor::ExtractAll() {
    if (archive_ == nullptr || !EnsureFolder(targetFolder_) || CountEntries() == 0 ||
        !FirstEntry()) {
        return false;
    }
    outcome_ = Outcome();
    // A later control-file entry replaces an earlier one, whose staged file is dropped with it.
    std::optional<StagedEntry> control;  // the last control-file entry, put in place last
    std::vector<std::string> installedNames;
    int entry = 0;
    do {
        ++entry;
        StagedEntry staged;
        switch (StageCurrent({}, {}, staged)) {
            case Staged::kRoot:
                break;
            // A refused entry counts as refused and also as failed.
            case Staged::kRefused:
                ++outcome_.refused;
                [[fallthrough]];
            case Staged::kFailed: {
                ++outcome_.failed;
                EntryInfo info;
                // A package changed under the reader may not even give the name back.
                outcome_.failedNames.push_back(
                    ReadEntryInfo(info) ? info.name
                                        : "entry " + std::to_string(entry) + " (unreadable)");
                break;
            }
            case Staged::kWritten:
                if (!staged.file.IsValid()) {
                    ++outcome_.installed;  // a folder
                } else if (staged.controlFile) {
                    control = std::move(staged);  // the earlier one's staged file goes
                } else if (staged.file.Commit(staged.modified)) {
                    ++outcome_.installed;
                    installedNames.push_back(staged.relative);
                } else {
                    ++outcome_.failed;
                    outcome_.failedNames.push_back(staged.relative);
                }
                break;
        }
    } while (NextEntry());

    const platform::CSafeFolder target = platform::CSafeFolder::Open(targetFolder_);
    // Removals run only when every entry was installed, so a failed update never deletes files the
    // old version needs.
    if (control && outcome_.failed == 0) {
        RemoveGoneFiles(target, control->removed, installedNames);
    }
    // Program files reach the disk before the control file says they are there.
    target.SyncFileSystem();
    if (control && outcome_.failed == 0) {
        if (control->file.Commit(control->modified)) {
            outcome_.controlFileInstalled = true;
            ++outcome_.installed;
            target.SyncFileSystem();
        } else {
            ++outcome_.failed;
            outcome_.failedNames.emplace_back(package::ControlFileEntryName());
        }
    }
    // Held back when a control file was staged but not installed, or when any entry failed, even
    // if the package had no control file.
    outcome_.controlFileHeldBack =
        !outcome_.controlFileInstalled && (control.has_value() || outcome_.failed > 0);
    return true;
}

// Removes the paths the control file lists below the target, skipping the control file itself and
// anything this package installed. Unsafe paths are counted as refused and failed.
void CPackageExtractor::RemoveGoneFiles(const platform::CSafeFolder& target,
                                        const std::vector<std::string>& removed,
                                        const std::vector<std::string>& installed) {
    // Where letter case does not tell names apart, "Lib.so" gone and "lib.so" new are one
    // file: what the package installed is never removed again.
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::map<std::string, std::string> installedByLowerName;
    for (const std::string& name : installed) {
        installedByLowerName.emplace(lower(name), name);
    }
    // Files first, then folders from the deepest, so that a folder emptied here can go too.
    std::vector<std::string> ordered = removed;
    // Files sort before folders, and deeper folders before shallower ones; the stable sort keeps
    // list order otherwise. For example, {"a/", "a/b/", "x.so"} becomes "x.so", "a/b/", "a/".
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
            const bool aFolder = a.ends_with('/');
            const bool bFolder = b.ends_with('/');
            if (aFolder != bFolder) {
                return bFolder;
            }
            return aFolder &&
                   std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    for (const std::string& path : ordered) {
        const bool folder = path.ends_with('/');
        const std::string relative = folder ? path.substr(0, path.size() - 1) : path;
        if (!package::IsSafeRelativePath(relative, folder)) {
            ++outcome_.refused;
            ++outcome_.failed;
            outcome_.failedNames.push_back(path);
            continue;
        }
        const auto same = installedByLowerName.find(lower(relative));
        // A case-insensitive match is skipped only when SameFile confirms both names reach one
        // file; on a case-sensitive disk "Lib.so" is still removed.
        if (package::IsControlFileEntry(relative) ||
            (same != installedByLowerName.end() && target.SameFile(relative, same->second))) {
            continue;
        }
        if (target.RemoveBelow(relative, folder)) {
            ++outcome_.removed;
        } else {
            ++outcome_.failed;
            outcome_.failedNames.push_back(path);
        }
    }
}

// An existing non-folder is refused. Otherwise the path is kept even when creating it fails, so a
// false result can still leave targetFolder_ changed.
bool CPackageExtractor::SetTargetFolder(const std::string& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
        return false;
    }
    targetFolder_ = path;
    return EnsureFolder(path);
}

}  // namespace ovix::launcher
