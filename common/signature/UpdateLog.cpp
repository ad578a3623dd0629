/*
 * Reports a refused update file as one "program: text" line on standard error. When a settings
 * folder is known, the same line, with the local time in front, is appended to the update log
 * through platform::AppendLine with its size cap.
 */
#include "common/signature/UpdateLog.h"

#include <cstdio>
#include <ctime>

#include "platform/sys/FileWrite.h"
#include "platform/sys/SettingsFolder.h"

namespace ovix::signature {

namespace {

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    // If either step fails, "-" stands in place of the time, so the line is still logged.
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return "-";
    }
    return text;
}

}  // namespace

void ReportUpdateProblem(std::string_view program, std::string_view text,
                         const std::string& settingsFolder) {
    const std::string line = std::string(program) + ": " + std::string(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (!settingsFolder.empty()) {
        platform::AppendLine(settingsFolder + "/" + kUpdateLogFile, LocalTimeNow() + " " + line,
                             kUpdateLogMaxBytes);
    }
}

void ReportUpdateProblem(std::string_view program, std::string_view text) {
    ReportUpdateProblem(program, text, platform::SettingsFolder());
}

}  // namespace ovix::signature
