/*
 * Converts between UTF-8 and UTF-16 with the Win32 two-call pattern: a size query, then a
 * conversion into a buffer of exactly that size. Environment variables are read as UTF-16 and
 * handed back as UTF-8 through the same conversion.
 */
#include "platform/sys/windows/WideText.h"

#include <windows.h>

#include <climits>

namespace ovix::platform {

std::wstring WideFromUtf8(std::string_view utf8) {
    // Empty input and input too long for the API's int length both give empty output. A failing
    // size query, which returns 0, also ends in an empty string.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    }
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr,
                              nullptr);
    }
    return utf8;
}

std::string EnvironmentUtf8(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), needed);
    // The size query counts the terminator but the second call does not: a 3-character value gives
    // needed 4 and written 3. If the variable grew in between, written is not below needed and the
    // value is dropped.
    value.resize(written < needed ? written : 0);
    return Utf8FromWide(value);
}

}  // namespace ovix::platform
