#include "launcher/core/EntryName.h"

namespace ovix::launcher {

namespace {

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

}  // namespace

EntryTarget PlaceEntry(std::string_view name, bool folder) {
    if (folder && name.ends_with('/')) {
        name.remove_suffix(1);
    }
    // "\" is a separator and ":" a drive or stream mark where packages are also made; neither
    // belongs in a name meant for both, so a name holding one is taken as an attack.
    if (name.empty() || name.front() == '/' ||
        name.find_first_of("\\:") != std::string_view::npos || !SafeComponents(name)) {
        return {};
    }
    if (folder) {
        return {EntryPlace::kInstall, std::string(name)};
    }
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        return {EntryPlace::kRoot, {}};
    }
    return {EntryPlace::kInstall, std::string(name.substr(slash + 1))};
}

}  // namespace ovix::launcher
