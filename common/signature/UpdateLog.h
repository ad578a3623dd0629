// Where the updater and the launcher tell about update files they refused: one line on
// standard error and the same line, with the local time in front, appended to update.log in
// the settings folder (kept below 1 MiB; the previous part is update.log.old).
#pragma once

#include <string>
#include <string_view>

namespace ovix::signature {

inline constexpr const char* kUpdateLogFile = "update.log";
inline constexpr std::size_t kUpdateLogMaxBytes = 1024 * 1024;

// Writes "<program>: <text>" to standard error and to the log in `settingsFolder` (nothing
// goes to a log when the folder is empty).
void ReportUpdateProblem(std::string_view program, std::string_view text,
                         const std::string& settingsFolder);
// The same with the settings folder of this installation.
void ReportUpdateProblem(std::string_view program, std::string_view text);

}  // namespace ovix::signature
