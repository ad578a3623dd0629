#include "platform/sys/ReplaceFile.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

namespace {

constexpr FileMode kOwnerWrite = 0200;

// A name beside `path` that no other writer in this or another process picks.
std::wstring TemporaryNameBeside(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents, FileMode mode) {
    if (contents.size() > MAXDWORD) {
        return false;
    }
    const std::wstring target = WideFromUtf8(path);
    const std::wstring temporary = TemporaryNameBeside(target);
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                          nullptr) &&
              written == contents.size() && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    // A read-only file cannot be replaced by a rename; its attribute goes first.
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    if (ok && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(target.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    }
    if (ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if ((mode & kOwnerWrite) == 0) {
            ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        return true;
    }
    ::DeleteFileW(temporary.c_str());
    return false;
}

FileMode FileModeOr(const std::string& path, FileMode fallback) {
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return fallback;
    }
    // Windows knows only read-only or not; the rest of the bits come from the fallback.
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (fallback & ~kOwnerWrite)
                                                       : (fallback | kOwnerWrite);
}

}  // namespace ovix::platform
