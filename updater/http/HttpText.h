// Small text helpers of the HTTP client: blanks trimmed, ASCII lower case, strict decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::updater {

std::string TrimBlanks(std::string_view text);
std::string ToLowerAscii(std::string_view text);
// Digits only (after trimming), no sign, and the value must fit an int64_t.
std::optional<std::int64_t> ParseDecimal(std::string_view text);
// The value of the first header line (after the status line) that begins with `name`, a
// lower-case header name with its colon, up to that line's CR LF, trimmed. A name inside
// another line ("x-content-length:") does not count; none when no complete line begins with
// it.
std::optional<std::string> FindHeaderValue(std::string_view lowerHeader, std::string_view name);

}  // namespace ovix::updater
