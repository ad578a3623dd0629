#pragma once

#include <string_view>

namespace ovix::platform {

// What a program file's name ends in: nothing on Linux, ".exe" on Windows.
#ifdef _WIN32
inline constexpr std::string_view kProgramSuffix = ".exe";
#else
inline constexpr std::string_view kProgramSuffix = "";
#endif

}  // namespace ovix::platform
