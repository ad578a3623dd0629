// File names are UTF-8 everywhere inside the suite. A std::filesystem::path built from a plain
// std::string takes the bytes in the system's narrow code page on Windows, which mangles any
// name outside it (a Chinese program folder on an English system); these two go through UTF-8
// on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ovix::platform {

// The path named by UTF-8 text.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The UTF-8 text of a path.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace ovix::platform
