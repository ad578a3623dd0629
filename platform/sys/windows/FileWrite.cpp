/*
 * Windows file-writing helpers that take UTF-8 paths. WriteAll pushes a buffer through a CRT
 * descriptor in pieces. AppendLine adds one line to a log, first moving a file larger than the
 * limit to a ".old" name, so the log is kept in two files.
 */
#include "platform/sys/FileWrite.h"

#include <windows.h>

#include <io.h>

#include <climits>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // _write takes an unsigned count but returns an int, so each piece is capped at INT_MAX.
        const unsigned chunk =
            bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd, bytes.data(), chunk);
        // A zero or negative result returns false; the bytes already written stay written.
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool AppendLine(const std::string& path, std::string_view line, std::size_t maxBytes) {
    const std::wstring name = WideFromUtf8(path);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    // Directories and reparse points are never rotated, and a missing file simply skips rotation.
    if (::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        const unsigned long long size =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // The size is checked before this line is added, so a file can end up somewhat past
        // maxBytes.
        if (size > maxBytes) {
            const std::wstring old = WideFromUtf8(path + ".old");
            // A failure only lets the file grow on.
            ::MoveFileExW(name.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    // FILE_APPEND_DATA alone: every write lands at the end, as one piece, whoever else appends.
    HANDLE file = ::CreateFileW(
        name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string text(line);
    text.push_back('\n');
    DWORD written = 0;
    const bool ok =
        text.size() <= MAXDWORD &&
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    return ::CloseHandle(file) && ok;
}

}  // namespace ovix::platform
