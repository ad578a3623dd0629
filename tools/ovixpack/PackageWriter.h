// Writes update packages: zip archives through minizip's zip interface. Used by the
// packaging tool, by tests (which also need packages no honest tool would make) and by the
// benchmark.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace ovix::tools {

// One entry as it goes into the central directory.
struct PackageEntry {
    std::string name;          // "/"-separated; a folder ends with "/"
    std::string data;          // file contents, or a link's target
    uint32_t unixMode = 0;     // type and permission bits (S_IFREG | 0755, ...); 0: a DOS entry
    bool folder = false;       // sets the MS-DOS folder bit
    std::time_t modified = 0;  // local time of the entry; 0: 1 January 2020, 12:00
    int level = 6;             // deflate level; 0 stores
};

// The DOS date and time (date in the high 16 bits) of a local time.
uint32_t LocalToDosTime(std::time_t modified);

class CPackageWriter {
public:
    CPackageWriter() = default;
    ~CPackageWriter();
    CPackageWriter(const CPackageWriter&) = delete;
    CPackageWriter& operator=(const CPackageWriter&) = delete;

    bool Open(const std::string& path);
    bool Add(const PackageEntry& entry);
    // Adds an entry whose data is read from `file` in blocks (for large packages).
    bool AddFile(const PackageEntry& entry, const std::string& file);
    // Writes the central directory. False when anything before failed.
    bool Close();

private:
    bool Begin(const PackageEntry& entry);
    void* zip_ = nullptr;  // zipFile
    bool failed_ = false;
};

// The control file that travels in a package: the patch level and, when given, the notice
// texts (UTF-8) for 936, 950 and other systems, with CR LF line ends.
std::string ControlFileText(int patchVersion, std::string_view scontent, std::string_view tcontent,
                            std::string_view content);

// Packs every file below `source` (sorted, links skipped with a note on stderr) under the
// top-level folder `top`, keeping modes and modification times. Folders get no entries of
// their own: the installation creates a file's folders, while a folder entry would land under
// its whole name, top-level folder included, and leave a stray copy of the tree (so empty
// folders are not carried). When `controlFile` is not empty it is added as
// top + "/conupdate.cfg". Refused before anything is written (false, each reason on stderr):
// a name the launcher would refuse (common/package/EntryName.h), more than one control-file
// entry (the source folder's own "conupdate.cfg" in any letter case, besides `controlFile`),
// and a control file larger than the launcher reads. False on any failure. With `include`,
// only the files it takes (by their path relative to `source`) are packed; every file is
// checked all the same.
bool PackFolder(const std::string& source, const std::string& top, const std::string& controlFile,
                const std::string& package, int level,
                const std::function<bool(const std::string& relative)>& include = {});

}  // namespace ovix::tools
