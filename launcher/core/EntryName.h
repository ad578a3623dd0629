// Where an entry of an update package may be written. Entry names come from a downloaded
// archive and are checked before anything is written: a name must stay below the program
// folder however it is read, on this system or on one that takes "\" or "C:" as path syntax.
#pragma once

#include <string>
#include <string_view>

namespace ovix::launcher {

enum class EntryPlace {
    kRefused,  // unsafe name: written nowhere
    kRoot,     // a file at the archive's root (no top-level folder): never written
    kInstall,  // written at `relative` below the target folder
};

struct EntryTarget {
    EntryPlace place = EntryPlace::kRefused;
    // File entry: the name without its top-level folder. Folder entry: the whole name (its
    // top-level folder included) without the trailing "/".
    std::string relative;
};

// Refused: an empty name, a leading "/", any "\" or ":", and any empty, "." or ".."
// component. A folder entry may end with one "/".
EntryTarget PlaceEntry(std::string_view name, bool folder);

}  // namespace ovix::launcher
