/*
 * Returns the home folder as UTF-8: USERPROFILE when it is set and non-empty, otherwise the
 * shell's profile known folder.
 */
#include "platform/sys/HomeFolder.h"

#include <windows.h>

#include <knownfolders.h>

#include "platform/sys/windows/KnownFolder.h"
#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

std::string HomeFolder() {
    if (std::string profile = EnvironmentUtf8(L"USERPROFILE"); !profile.empty()) {
        return profile;
    }
    return KnownFolderUtf8(FOLDERID_Profile);
}

}  // namespace ovix::platform
