#include "platform/sys/windows/KnownFolder.h"

#include <objbase.h>
#include <shlobj.h>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

std::string KnownFolderUtf8(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
        folder = Utf8FromWide(path);
    }
    ::CoTaskMemFree(path);  // also when the call failed: it may still have allocated
    return folder;
}

}  // namespace ovix::platform
