// The pending update package as the launcher takes it: opened once, checked through that open
// descriptor (a regular file, its signature, its patch level) and then installed from the same
// descriptor, so a file put in its place by name after the check is never what gets installed.
#pragma once

#include <optional>
#include <string>

#include "common/signature/UpdateKey.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// Opens "Download/update.ovix" and accepts it into `package`. Refused (deleted, reported; see
// RefusePendingPackage) and false: a package that is no regular file (never opened for
// reading, so a named pipe does not block), one whose signature fails with a key configured,
// and one whose own control file names a lower patch level than the installed control file.
// False without a report when the package is gone or cannot be opened.
bool OpenAcceptedPackage(const std::string& programFolder, const signature::CUpdateKey& key,
                         platform::CUniqueFd& package);

// The patch level named by the control file the package would install (its last control-file
// entry); nothing when it has none, or that entry cannot be read or names no level.
std::optional<int> PackagePatchLevel(const platform::CUniqueFd& package);

}  // namespace ovix::launcher
