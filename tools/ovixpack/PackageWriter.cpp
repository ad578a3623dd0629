/*
 * Builds update packages as zip archives through minizip. CPackageWriter wraps one open archive:
 * Open, then Add or AddFile for each entry (both go through Begin), then Close. Any failure stays
 * set in failed_, so later entries are refused and Close reports false. PackFolder checks every
 * name and the control-file rules before opening the archive, then streams the accepted files in
 * sorted order and appends the generated control file last.
 */
#include "tools/ovixpack/PackageWriter.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/package/EntryName.h"
#include "common/tagreader/ControlFile.h"

namespace ovix::tools {

namespace {

// Host system 3 (Unix) in the high byte of version-made-by; with kZipVersion this gives 0x314,
// which tells readers that external_fa's high 16 bits hold a Unix mode.
constexpr uint32_t kMadeByUnix = 3 << 8;
constexpr uint32_t kZipVersion = 20;
constexpr uint32_t kDosFolderBit = 0x10;
constexpr std::time_t kDefaultTime = 1577880000;  // 2020-01-01 12:00 UTC
constexpr size_t kBlock = 64 * 1024;

zipFile Zip(void* zip) {
    return static_cast<zipFile>(zip);
}

// One notice element on its own CR LF line; an empty text yields nothing, so that notice is left
// out of the control file.
std::string AppendNotice(std::string_view tag, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    return "  <" + std::string(tag) + ">" + std::string(text) + "</" + std::string(tag) + ">\r\n";
}

// A name as it can go to a terminal: control bytes written as \xNN.
std::string Printable(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a newline byte becomes the four characters \x0A, while bytes of 0x80 and up
        // pass unchanged, so UTF-8 names stay readable.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

struct SourceFile {
    std::string path;
    std::string name;  // the entry's name, top-level folder included
    struct stat info;
};

// The launcher reads a control file, and the notice in it, whole up to a limit and refuses a
// larger one as a whole: a package carrying one would show no notice and record no version.
bool FitsControlLimit(const std::string& name, uint64_t size) {
    if (size <= tagreader::kControlFileSizeLimit) {
        return true;
    }
    std::fprintf(stderr,
                 "ovixpack: the control file %s would hold %llu bytes, more than the %zu that "
                 "the launcher reads; shorten the notices\n",
                 name.c_str(), static_cast<unsigned long long>(size),
                 tagreader::kControlFileSizeLimit);
    return false;
}

}  // namespace

uint32_t LocalToDosTime(std::time_t modified) {
    std::tm local{};
    ::localtime_r(&modified, &local);
    // DOS years count from 1980, so earlier times clamp to year 0. Example: tm_year 121, tm_mon 2,
    // tm_mday 15 at 10:30:44 gives date 41<<9 | 3<<5 | 15 = 21103 and time 10<<11 | 30<<5 | 22 =
    // 21462.
    const uint32_t date = static_cast<uint32_t>(((std::max(local.tm_year, 80) - 80) << 9) |
                                                ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

CPackageWriter::~CPackageWriter() {
    if (zip_ != nullptr) {
        zipClose(Zip(zip_), nullptr);
    }
}

bool CPackageWriter::Open(const std::string& path) {
    // Resets failed_, so a writer opened again after a failure starts clean.
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    failed_ = zip_ == nullptr;
    return !failed_;
}

bool CPackageWriter::Begin(const PackageEntry& entry) {
    if (zip_ == nullptr || failed_) {
        return false;
    }
    zip_fileinfo info{};
    info.dosDate = LocalToDosTime(entry.modified != 0 ? entry.modified : kDefaultTime);
    // Unix mode in the high 16 bits, DOS attributes in the low ones. Example: S_IFREG | 0644
    // (0x81A4) gives 0x81A40000.
    info.external_fa = (entry.unixMode << 16) | (entry.folder ? kDosFolderBit : 0);
    const uint32_t madeBy = entry.unixMode != 0 ? (kMadeByUnix | kZipVersion) : kZipVersion;
    const int method = entry.level == 0 || entry.folder ? 0 : Z_DEFLATED;
    // -MAX_WBITS makes zlib write raw deflate data with no zlib header, as zip entries need. The
    // trailing madeBy, 0 and 1 set version-made-by, no extra flag bits, and Zip64 headers.
    failed_ = zipOpenNewFileInZip4_64(Zip(zip_), entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, method, entry.level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 1) != ZIP_OK;
    return !failed_;
}

bool CPackageWriter::Add(const PackageEntry& entry) {
    if (!Begin(entry)) {
        return false;
    }
    if (!entry.data.empty()) {
        failed_ = zipWriteInFileInZip(Zip(zip_), entry.data.data(),
                                      static_cast<unsigned>(entry.data.size())) != ZIP_OK;
    }
    // The entry is closed even after a failed write, and the earlier failure is kept.
    failed_ = zipCloseFileInZip(Zip(zip_)) != ZIP_OK || failed_;
    return !failed_;
}

bool CPackageWriter::AddFile(const PackageEntry& entry, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // A source that cannot be opened marks the whole writer failed, so Close reports false as
    // well.
    if (!in || !Begin(entry)) {
        failed_ = true;
        return false;
    }
    std::vector<char> block(kBlock);
    // The last, partial read sets failbit and ends the loop only after its gcount bytes are
    // written; an empty file still yields an entry.
    while (!failed_ && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<unsigned>(in.gcount());
        if (got > 0) {
            failed_ = zipWriteInFileInZip(Zip(zip_), block.data(), got) != ZIP_OK;
        }
    }
    failed_ = in.bad() || zipCloseFileInZip(Zip(zip_)) != ZIP_OK || failed_;
    return !failed_;
}

bool CPackageWriter::Close() {
    if (zip_ == nullptr) {
        return false;
    }
    const bool closed = zipClose(Zip(zip_), nullptr) == ZIP_OK;
    // Cleared whether or not zipClose succeeded, so the destructor never closes the archive a
    // second time.
    zip_ = nullptr;
    return closed && !failed_;
}

std::string ControlFileText(int patchVersion, std::string_view scontent, std::string_view tcontent,
                            std::string_view content) {
    // Example: version 7 with only content "x" gives the patch line and then "
    // <content>x</content>", each ending in CR LF, inside upcontrol.
    return "<upcontrol>\r\n  <patch version=\"" + std::to_string(patchVersion) + "\"/>\r\n" +
           AppendNotice("scontent", scontent) + AppendNotice("tcontent", tcontent) +
           AppendNotice("content", content) + "</upcontrol>\r\n";
}

bool PackFolder(const std::string& source, const std::string& top, const std::string& controlFile,
                const std::string& package, int level,
                const std::function<bool(const std::string& relative)>& include) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> paths;
    // Collects every path first; the first iteration error stops the walk and fails the whole
    // call.
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end;
         it.increment(error)) {
        paths.push_back(it->path());
    }
    if (error) {
        std::fprintf(stderr, "ovixpack: cannot read %s: %s\n", source.c_str(),
                     error.message().c_str());
        return false;
    }
    // Sorting gives the same entry order on every run, whatever order the file system lists.
    std::sort(paths.begin(), paths.end());

    // Every fault is found before the package is begun, so a refused source leaves no package.
    const std::string controlName = top + "/" + std::string(package::ControlFileEntryName());
    // Placing the control file's entry under top tests the top-level name; if that is refused,
    // every entry would be.
    if (package::PlaceEntry(controlName, false).place != package::EntryPlace::kInstall) {
        std::fprintf(stderr, "ovixpack: the launcher refuses the top-level folder \"%s\"\n",
                     Printable(top).c_str());
        return false;
    }
    std::vector<SourceFile> files;
    std::vector<std::string> controlEntries;
    if (!controlFile.empty()) {
        controlEntries.push_back(controlName + " (--patch)");
    }
    bool ok = FitsControlLimit(controlName + " (--patch)", controlFile.size());
    for (const fs::path& path : paths) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            std::fprintf(stderr, "ovixpack: cannot read %s\n", path.c_str());
            ok = false;
            continue;
        }
        const std::string name = top + "/" + path.lexically_relative(source).generic_string();
        if (S_ISDIR(info.st_mode)) {
            continue;  // see PackFolder in the header
        }
        // Links and other special files are only noted and do not fail the pack.
        if (!S_ISREG(info.st_mode)) {
            std::fprintf(stderr, "ovixpack: %s is no file or folder, left out\n", path.c_str());
            continue;
        }
        const package::EntryTarget target = package::PlaceEntry(name, false);
        if (target.place != package::EntryPlace::kInstall) {
            std::fprintf(stderr,
                         "ovixpack: the launcher refuses the entry name \"%s\" (it allows no "
                         "\"\\\", \":\" or control character and UTF-8 only); rename it\n",
                         Printable(name).c_str());
            ok = false;
            continue;
        }
        if (package::IsControlFileEntry(target.relative)) {
            controlEntries.push_back(name);
            ok = FitsControlLimit(name, static_cast<uint64_t>(info.st_size)) && ok;
        }
        // Files that include leaves out were still checked above, so a bad name fails the pack all
        // the same.
        if (!include || include(path.lexically_relative(source).generic_string())) {
            files.push_back({path.string(), name, info});
        }
    }
    if (controlEntries.size() > 1) {
        std::string list;
        for (const std::string& entry : controlEntries) {
            list += (list.empty() ? "" : ", ") + entry;
        }
        std::fprintf(stderr,
                     "ovixpack: the package would hold %zu control files (%s); keep only one "
                     "(remove the source folder's, or leave out --patch)\n",
                     controlEntries.size(), list.c_str());
        ok = false;
    }
    if (!ok) {
        return false;
    }

    CPackageWriter writer;
    if (!writer.Open(package)) {
        return false;
    }
    // Each file is still attempted after a failure, but the set failed_ makes Begin refuse the
    // rest.
    for (const SourceFile& file : files) {
        ok = writer.AddFile({file.name, "", file.info.st_mode, false, file.info.st_mtime, level},
                            file.path) &&
             ok;
    }
    if (!controlFile.empty()) {
        ok = writer.Add(
                 {controlName, controlFile, S_IFREG | 0644, false, std::time(nullptr), level}) &&
             ok;
    }
    // Close runs even after a failed entry, so the archive handle is given back; its result joins
    // ok.
    return writer.Close() && ok;
}

}  // namespace ovix::tools
