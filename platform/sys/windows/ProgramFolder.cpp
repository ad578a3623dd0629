#include "platform/sys/ProgramFolder.h"

#include <windows.h>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

std::string ProgramFile() {
    // Long paths exceed MAX_PATH; the buffer grows until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), size);
        if (n == 0) {
            return {};
        }
        if (n < size) {
            path.resize(n);
            return Utf8FromWide(path);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

std::string ProgramFolder() {
    const std::string file = ProgramFile();
    const auto separator = file.find_last_of("\\/");
    if (separator == std::string::npos) {
        return {};
    }
    // "C:\Ovix.exe" lives in "C:\": the root keeps its separator.
    if (separator == 2 && file[1] == ':') {
        return file.substr(0, 3);
    }
    return file.substr(0, separator);
}

}  // namespace ovix::platform
