#include "platform/sys/SettingsFolder.h"

#include <windows.h>

#include <knownfolders.h>

#include <filesystem>
#include <system_error>

#include "platform/sys/Utf8Path.h"
#include "platform/sys/windows/KnownFolder.h"
#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

namespace {

std::string ChooseSettingsFolder() {
    if (std::string chosen = EnvironmentUtf8(L"OVIX_CONFIG_DIR"); !chosen.empty()) {
        return chosen;
    }
    // The user's roaming application data, where a Windows program keeps its settings.
    const std::string appData = KnownFolderUtf8(FOLDERID_RoamingAppData);
    return appData.empty() ? std::string() : appData + "\\ovix";
}

}  // namespace

std::string SettingsFolder() {
    std::string folder = ChooseSettingsFolder();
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
