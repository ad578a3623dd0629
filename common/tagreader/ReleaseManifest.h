// The release part of a signed control file: for each file the control file makes the updater
// fetch, its role, name, size and SHA-512, and the time after which the control file is no
// longer taken. It sits in one element of its own,
//
//   <release expires="2027-01-12T00:00:00Z">
//     <file role="patch" name="v2.ovix" size="4711" sha512="..."/>
//   </release>
//
// whose names none of the older lookups (patch, ovix, the notices) can match, so readers that
// know nothing of it see the control file as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::tagreader {

// Roles: the whole program folder, the step from the level before, the launcher program.
inline constexpr std::string_view kRoleFull = "full";
inline constexpr std::string_view kRolePatch = "patch";
inline constexpr std::string_view kRoleLauncher = "launcher";

struct ReleaseFile {
    std::string role;
    std::string name;       // the file's name below the server's patch folder
    std::int64_t size = 0;  // bytes
    std::string sha512;     // 128 lower-case hex digits
};

struct ReleaseManifest {
    std::vector<ReleaseFile> files;
    std::optional<std::int64_t> expires;  // seconds since 1970 (UTC)

    // The one file of `role`; null when there is none or more than one (an ambiguous control
    // file names nothing).
    const ReleaseFile* Find(std::string_view role) const;
};

// The release element of a control file's text. Files whose size or hash is not well formed
// are left out; an expiry that is not a UTC time as written above counts as missing.
ReleaseManifest ReadReleaseManifest(std::string_view document);

// The element for `manifest`, with CR LF line ends, for the release tool.
std::string ReleaseManifestText(const ReleaseManifest& manifest);

// "2027-01-12T00:00:00Z" for seconds since 1970, and back (nothing for other text).
std::string FormatUtcTime(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

}  // namespace ovix::tagreader
