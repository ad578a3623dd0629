// The launcher's own check of a pending update package against the configured key, made
// just before the package would be installed: it may have been put there by something other
// than the updater, which checked it after the download.
#pragma once

#include <string>

#include "common/signature/UpdateKey.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// True without a configured key, or when the open package `package` ("Download/update.ovix")
// verifies against its signature "Download/update.ovix.sig": the bytes checked are those of
// the descriptor, which the installation then reads. Otherwise the package is refused (see
// RefusePendingPackage) and the result is false.
bool AcceptPendingPackage(const std::string& programFolder, const platform::CUniqueFd& package,
                          const signature::CUpdateKey& key);

// Deletes "Download/update.ovix" and its signature and writes one line, with `why`, to standard
// error and the update log: the programs then start as if no package had been there.
void RefusePendingPackage(const std::string& programFolder, const std::string& why);

}  // namespace ovix::launcher
