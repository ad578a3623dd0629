/*
 * Gives the current user's desktop path in UTF-8, taken from the shell's known folder.
 */
#include "platform/sys/DesktopFolder.h"

#include <windows.h>

#include <knownfolders.h>

#include "platform/sys/windows/KnownFolder.h"

namespace ovix::platform {

std::string DesktopFolder() {
    return KnownFolderUtf8(FOLDERID_Desktop);
}

}  // namespace ovix::platform
