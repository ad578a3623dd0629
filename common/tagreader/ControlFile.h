// The update-control files ("conupdate.cfg" and its kin): the patch level and the launcher
// version that the updater reads, and the launcher version that it records.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovix::tagreader {

// Root element of every update-control file.
inline constexpr const char* kControlRoot = "upcontrol";

// Control files are read whole up to this size; a larger file is refused as a whole rather
// than read in part (a file cut short would hide its later elements). Real files, notices in
// three languages included, stay far below it.
inline constexpr size_t kControlFileSizeLimit = 64 * 1024;

// Reads "upcontrol/patch" attribute "version" into `patchVersion` and the text of
// "upcontrol/ovix" into `launcherVersion` (0 when that element is missing). False when the
// file cannot be read, is larger than kControlFileSizeLimit, or has no patch element with a
// version; `patchVersion` is written only
// on success, `launcherVersion` always.
bool ReadControlFile(const std::string& path, int& patchVersion, int& launcherVersion);

// The same for a control file's bytes already in memory (one taken from a package).
bool ParseControlText(const std::string& bytes, int& patchVersion, int& launcherVersion);

// Writes `version` as the text of the ovix element of the control file at `path` (adding the
// element when the file has none). A file that cannot be read, is larger than
// kControlFileSizeLimit or has no patch element is left alone. The file is replaced in one step, so
// a reader never sees it half written.
void RecordLauncherVersion(const std::string& path, int version);

// `bytes` (a control file's contents) with `version` as its launcher version, by the same edit
// as RecordLauncherVersion; nothing when that edit is refused there.
std::optional<std::string> WithLauncherVersion(const std::string& bytes, int version);

// The files a package's control file names as gone since the previous release: the lines of
// its "removed" element, each a path below the program folder ("lib/old.so"; a folder ends
// with "/"). The element is one that no older lookup matches, so older launchers ignore it.
std::vector<std::string> ReadRemovedFiles(const std::string& bytes);

// The "removed" element for `paths`, with CR LF line ends; empty for no paths.
std::string RemovedFilesText(const std::vector<std::string>& paths);

}  // namespace ovix::tagreader
