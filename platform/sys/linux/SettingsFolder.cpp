/*
 * Chooses the settings folder path without creating it: OVIX_CONFIG_DIR first, then
 * XDG_CONFIG_HOME, then the home folder, or an empty string when none of them applies.
 */
#include "platform/sys/SettingsFolder.h"

#include "platform/sys/HomeFolder.h"

#include <unistd.h>

#include <cstdlib>

namespace ovix::platform {

std::string ChosenSettingsFolder() {
    if (const char* dir = std::getenv("OVIX_CONFIG_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    // A relative or empty XDG_CONFIG_HOME is passed over, because only a value starting with '/'
    // is used.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::string(xdg) + "/ovix";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/ovix";
}

}  // namespace ovix::platform
