#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tagreader/ReleaseManifest.h"

namespace ovix::updater::testing {

// A fresh folder under the system's temp folder, removed with everything in it.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Every path below `folder` (links not followed) with its mode and, for a regular file, the
// SHA-512 of its contents: two installations are alike when their listings are equal.
std::map<std::string, std::string> FolderListing(const std::string& folder);

// An update-control file as the installation and the server write it.
std::string ControlFile(int patch, int launcher);

// The same with the release element for `files`, expiring at `expires` (seconds since 1970;
// nothing: no expiry named).
std::string ReleaseControlFile(int patch, int launcher,
                               const std::vector<tagreader::ReleaseFile>& files,
                               std::optional<std::int64_t> expires);

// How a release control file names `content` in `role` under `name`.
tagreader::ReleaseFile NameInRelease(std::string_view role, const std::string& name,
                                     const std::string& content);

// A file this system takes for a program: a 64-bit ELF header for this machine, then `text`.
std::string NativeProgram(const std::string& text);

}  // namespace ovix::updater::testing
