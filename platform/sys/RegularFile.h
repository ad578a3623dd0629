// Opening a file that must be a regular file, for reading, without opening anything else: a
// named pipe or a device put where a file is expected would block the reader or act on the
// open. The type is checked on a descriptor that cannot read, and only a regular file is then
// opened for reading, through that same descriptor, so the check and the read are about one
// and the same file even when the name is replaced meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sys/UniqueFd.h"

namespace ovix::platform {

enum class RegularFileOpen {
    kOpen,
    kMissing,     // nothing by that name
    kNotRegular,  // a folder, pipe, device or socket (a link counts as what it points to)
    kFailed,      // could not be opened for another reason (permissions, no /proc)
};

// Opens `path` read-only (close-on-exec) into `file` when it is a regular file.
RegularFileOpen OpenRegularFileForReading(const std::string& path, CUniqueFd& file);

// Free bytes for an unprivileged writer on the file system that holds `folder`; nothing when it
// cannot be told.
std::optional<std::uint64_t> FreeBytesOnFileSystemOf(const std::string& folder);

}  // namespace ovix::platform
