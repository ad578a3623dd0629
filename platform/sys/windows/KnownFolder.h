// The shell's known folders (profile, application data, desktop) as UTF-8.
#pragma once

#include <windows.h>

#include <shtypes.h>

#include <string>

namespace ovix::platform {

// The folder's path, or empty when the shell cannot say.
std::string KnownFolderUtf8(REFKNOWNFOLDERID id);

}  // namespace ovix::platform
