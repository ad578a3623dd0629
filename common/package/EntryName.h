// Which names an update package may carry, and where each lands. Entry names come from a
// downloaded archive and are checked before anything is written: a name must stay below the
// program folder however it is read, on this system or on one that takes "\" or "C:" as path
// syntax, and must be a name the file system stores as it is written. The launcher installs by
// this rule and the tools that build packages refuse what it would refuse, so that a package
// they make always installs whole.
#pragma once

#include <string>
#include <string_view>

namespace ovix::package {

enum class EntryPlace {
    kRefused,  // unsafe name: written nowhere
    kRoot,     // the top-level folder itself, or a file at the archive's root: never written
    kInstall,  // written at `relative` below the target folder
};

struct EntryTarget {
    EntryPlace place = EntryPlace::kRefused;
    // The name without its top-level folder (and a folder's without its trailing "/").
    std::string relative;
};

// Refused: an empty name, a leading "/", any "\" or ":", any empty, "." or ".." component,
// any zero byte or other control character (below 0x20, and 0x7F), and a name that is not
// valid UTF-8. A folder entry may end with one "/".
EntryTarget PlaceEntry(std::string_view name, bool folder);

// Whether an entry is a folder: its name ends with "/" (what every zip tool writes), or it
// carries the MS-DOS folder bit (which some tools leave out).
bool IsFolderEntry(std::string_view name, bool dosFolderBit);

// Whether `path`, relative to the program folder (no top-level folder), passes the same name
// rules as an entry's; the files a package names as removed are taken only then.
bool IsSafeRelativePath(std::string_view path, bool folder);

// Whether a file entry placed at `relative` (see PlaceEntry) is the local control file. Letter
// case does not tell files apart where packages are also made: "ConUpdate.cfg" there replaces
// the control file, so it is the control file here too.
bool IsControlFileEntry(std::string_view relative);

// The control file's name at the top of the program folder ("conupdate.cfg").
std::string_view ControlFileEntryName();

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace ovix::package
