/*
 * Resolves the chosen settings folder and creates it with its parents. A creation error is
 * ignored, since only whether a directory stands there afterwards decides; otherwise the result is
 * empty.
 */
#include "platform/sys/SettingsFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/sys/Utf8Path.h"

namespace ovix::platform {

std::string SettingsFolder() {
    std::string folder = ChosenSettingsFolder();
    if (folder.empty()) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path path = PathFromUtf8(folder);
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path, ec)) {
        return {};
    }
    return folder;
}

}  // namespace ovix::platform
