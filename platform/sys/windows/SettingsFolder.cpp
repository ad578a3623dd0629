#include "platform/sys/SettingsFolder.h"

#include <windows.h>

#include <knownfolders.h>

#include "platform/sys/windows/KnownFolder.h"
#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

std::string ChosenSettingsFolder() {
    if (std::string chosen = EnvironmentUtf8(L"OVIX_CONFIG_DIR"); !chosen.empty()) {
        return chosen;
    }
    // The user's roaming application data, where a Windows program keeps its settings.
    const std::string appData = KnownFolderUtf8(FOLDERID_RoamingAppData);
    return appData.empty() ? std::string() : appData + "\\ovix";
}

}  // namespace ovix::platform
