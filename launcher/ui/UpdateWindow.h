// Runs the update window in the launcher process.
#pragma once

#include <optional>
#include <string>

#include "launcher/core/ProgramStarter.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// Shows the update window modally over the open, checked `package` and returns its dialog
// result; nothing when there is no display to show it on. The window toolkit is started here,
// only on this path.
std::optional<int> RunQtUpdateWindow(const std::string& programFolder, CProgramStarter& starter,
                                     platform::CUniqueFd package);

}  // namespace ovix::launcher
