// UTF-8 inside the suite, UTF-16 at every Windows call: the one conversion of the Windows sides.
#pragma once

#include <string>
#include <string_view>

namespace ovix::platform {

// UTF-16 of UTF-8 text; malformed bytes become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

// The value of an environment variable as UTF-8; empty when it is not set.
std::string EnvironmentUtf8(const wchar_t* name);

}  // namespace ovix::platform
