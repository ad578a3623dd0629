// The launcher's own check of a pending update package against the configured key, made
// just before the package would be installed: it may have been put there by something other
// than the updater, which checked it after the download.
#pragma once

#include <string>

#include "common/signature/UpdateKey.h"

namespace ovix::launcher {

// True without a configured key, or when "Download/update.ovix" verifies against its
// signature "Download/update.ovix.sig". Otherwise both files are deleted, one line goes to
// standard error and the update log, and the result is false: the programs then start as if
// no package had been there.
bool AcceptPendingPackage(const std::string& programFolder, const signature::CUpdateKey& key);

}  // namespace ovix::launcher
