/*
 * Text helpers for a response header: blanks (space, tab, CR, LF) trimmed from both ends, ASCII
 * letters lowered, a decimal read that takes only a whole non-negative int64_t, and a header line
 * found by name. FindHeaderValue compares bytes exactly, so header and name are lowered first, as
 * ToLowerAscii does.
 */
#include "updater/http/HttpText.h"

#include <charconv>

namespace ovix::updater {

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

std::string TrimBlanks(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    // The end > begin bound keeps the two scans from crossing, so an all-blank text gives an empty
    // string.
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    const std::string trimmed = TrimBlanks(text);
    // The digit check turns away a leading '-', which from_chars would accept for a signed type.
    if (trimmed.empty() || trimmed[0] < '0' || trimmed[0] > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
    // "9223372036854775808" fails with an out-of-range error; "12a" stops at 'a' before the end
    // and is refused.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> FindHeaderValue(std::string_view lowerHeader, std::string_view name) {
    // Header lines follow the status line; each is ended by CR LF.
    for (size_t lineEnd = lowerHeader.find("\r\n"); lineEnd != std::string_view::npos;) {
        const size_t start = lineEnd + 2;
        lineEnd = lowerHeader.find("\r\n", start);
        if (lineEnd == std::string_view::npos) {
            break;
        }
        const std::string_view line = lowerHeader.substr(start, lineEnd - start);
        if (line.substr(0, name.size()) == name) {
            return TrimBlanks(line.substr(name.size()));
        }
    }
    return std::nullopt;
}

}  // namespace ovix::updater
