/*
 * Reads and edits INI-style profile files by loading the whole file as a list of lines, which is
 * refused above 1 MiB, and scanning it with the section and key parsers. Lookups take the first
 * matching key in any section whose name matches without regard to case, so a repeated section is
 * searched in file order. Writes rebuild the line list and replace the file in one step through
 * ReplaceFileContents. They refuse to touch a file that exists but cannot be read.
 */
#include "platform/sys/ProfileFile.h"

#include "platform/sys/ReplaceFile.h"
#include "platform/sys/Utf8Path.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace ovix::platform {

namespace {

// Profile files are small; a larger file is not a settings file and is not read whole.
constexpr std::streamsize kMaxProfileBytes = 1 << 20;

// Returns a view into the same text; a line of only blanks gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// symlink_status does not follow a link, so a dangling link also counts as existing.
bool Exists(const std::string& file) {
    std::error_code error;
    // An error other than "not there" counts as there: a file that cannot be looked at is
    // never overwritten blindly.
    return std::filesystem::symlink_status(PathFromUtf8(file), error).type() !=
           std::filesystem::file_type::not_found;
}

// Folds only ASCII A to Z; every other byte, UTF-8 included, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> ReadLines(const std::string& file) {
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string line;
    std::streamsize total = 0;
    while (std::getline(in, line)) {
        // Each line counts with one byte for its line feed, so a file past 1048576 bytes fails as
        // a whole instead of being read in part.
        total += static_cast<std::streamsize>(line.size()) + 1;
        if (total > kMaxProfileBytes) {
            return std::nullopt;
        }
        // Drops the CR of CRLF files; rewritten files then end their lines in a line feed only.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    // The name is what lies between '[' and the first ']', trimmed, and text after ']' is ignored:
    // "[ Main ] ;x" gives "Main".
    if (line.size() >= 2 && line.front() == '[') {
        const auto close = line.find(']');
        if (close != std::string_view::npos) {
            return Trim(line.substr(1, close - 1));
        }
    }
    return std::nullopt;
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Lines starting with ';' or '#' and lines without '=' are not entries. The split is at the first
// '=', so a value may hold '='. Quotes go only when the trimmed value both starts and ends with
// one: "\" a \"" gives " a ".
std::optional<KeyValue> SplitKeyValue(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
        return std::nullopt;
    }
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = Trim(trimmed.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return KeyValue{Trim(trimmed.substr(0, eq)), value};
}

// Returns the first match. An unreadable or oversized file reads as no value.
std::optional<std::string> FindValue(const std::string& file, std::string_view section,
                                     std::string_view key) {
    const auto lines = ReadLines(file);
    if (!lines) {
        return std::nullopt;
    }
    bool inSection = false;
    for (const auto& line : *lines) {
        if (const auto name = SectionName(line)) {
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (inSection) {
            if (const auto kv = SplitKeyValue(line); kv && EqualsNoCase(kv->key, key)) {
                return std::string(kv->value);
            }
        }
    }
    return std::nullopt;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The file is replaced in one step, so a reader sees the old or the new file, never a part.
// A rewritten file keeps its permissions; a new one gets those of a usual settings file.
bool WriteWhole(const std::string& file, const std::vector<std::string>& lines) {
    // Every line gets a line feed, the last one included.
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return ReplaceFileContents(file, text, FileModeOr(file, 0644));
}

}  // namespace

std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view def) {
    if (auto value = FindValue(file, section, key)) {
        return std::move(*value);
    }
    return std::string(def);
}

int GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                  int def) {
    const auto value = FindValue(file, section, key);
    if (!value) {
        return def;
    }
    long long number = 0;
    size_t i = 0;
    const bool negative = !value->empty() && (*value)[0] == '-';
    if (negative) {
        i = 1;
    }
    // Stops at the first non-digit and clamps at INT_MAX: "12ab" gives 12, "-" and "+5" give 0,
    // and "-99999999999" gives -INT_MAX.
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
        number = number * 10 + ((*value)[i] - '0');
        if (number > INT_MAX) {
            number = INT_MAX;
        }
    }
    return static_cast<int>(negative ? -number : number);
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    // A line break would split the entry over lines, an '=' in the key would split it at the wrong
    // place when read back, and a ']' would end the section name early.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || key.find('=') != std::string_view::npos ||
        section.find(']') != std::string_view::npos) {
        return false;
    }
    std::vector<std::string> lines;
    if (auto existing = ReadLines(file)) {
        lines = std::move(*existing);
    } else if (Exists(file)) {
        return false;  // there, but unreadable or too large: never overwrite it blindly
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    // Ends up after the header or the last non-blank line of the last occurrence of the section.
    // For "[a]", "x=1", "", "[b]" it is 2, so the new entry goes before the blank line.
    std::optional<size_t> sectionEnd;  // index after the last line of the wanted section
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            inSection = EqualsNoCase(*name, section);
            if (inSection) {
                sectionEnd = i + 1;
            }
            continue;
        }
        if (inSection) {
            if (const auto kv = SplitKeyValue(lines[i]); kv && EqualsNoCase(kv->key, key)) {
                // Only the first matching key is replaced; later duplicates stay as they are.
                lines[i] = entry;
                return WriteWhole(file, lines);
            }
            // Comment lines are not blank, so they also extend the section.
            if (!Trim(lines[i]).empty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (sectionEnd) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    } else {
        // With no such section, a new one is added at the end of the file.
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    }
    return WriteWhole(file, lines);
}

bool DeleteProfileSection(const std::string& file, std::string_view section) {
    if (section.empty()) {
        return false;
    }
    auto existing = ReadLines(file);
    if (!existing) {
        // A file that exists but cannot be read is a failure, not an absent section.
        return !Exists(file);  // no file: nothing to delete
    }
    std::vector<std::string> kept;
    bool inSection = false;
    bool removed = false;
    for (auto& line : *existing) {
        // A matching header starts the removal and the next other header ends it, so every
        // occurrence goes, with its comments and blank lines.
        if (const auto name = SectionName(line)) {
            inSection = EqualsNoCase(*name, section);
        }
        if (inSection) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    // When nothing was removed, the file is left untouched and counts as success.
    return !removed || WriteWhole(file, kept);
}

}  // namespace ovix::platform
