#include "common/package/EntryName.h"

#include <algorithm>
#include <cctype>

#include "common/MainClientContract.h"

namespace ovix::package {

namespace {

constexpr std::string_view kControlFileName = contract::kLocalControlFile.substr(1);

bool SafeComponents(std::string_view path) {
    while (true) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

// A zero byte ends the name where the file system reads it, so "pkg/conupdate.cfg\0txt" would
// land as the control file while every check saw another name; other control characters
// would reach terminals and logs that show the name.
bool HasControlCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned min = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        unsigned code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

EntryTarget PlaceEntry(std::string_view name, bool folder) {
    if (HasControlCharacter(name) || !IsValidUtf8(name)) {
        return {};
    }
    if (folder && name.ends_with('/')) {
        name.remove_suffix(1);
    }
    // "\" is a separator and ":" a drive or stream mark where packages are also made; neither
    // belongs in a name meant for both, so a name holding one is taken as an attack.
    if (name.empty() || name.front() == '/' ||
        name.find_first_of("\\:") != std::string_view::npos || !SafeComponents(name)) {
        return {};
    }
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        return {EntryPlace::kRoot, {}};
    }
    return {EntryPlace::kInstall, std::string(name.substr(slash + 1))};
}

bool IsFolderEntry(std::string_view name, bool dosFolderBit) {
    return dosFolderBit || name.ends_with('/');
}

bool IsSafeRelativePath(std::string_view path, bool folder) {
    return PlaceEntry("top/" + std::string(path), folder).place == EntryPlace::kInstall;
}

bool IsControlFileEntry(std::string_view relative) {
    return relative.size() == kControlFileName.size() &&
           std::equal(relative.begin(), relative.end(), kControlFileName.begin(),
                      [](char x, char y) {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

std::string_view ControlFileEntryName() {
    return kControlFileName;
}

}  // namespace ovix::package
