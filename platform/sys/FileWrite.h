// Writing bytes to files: the whole of a buffer to a descriptor, and one line appended to a
// log file that is kept below a size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovix::platform {

// Writes every byte, going on after short writes and interrupted calls. False on an error.
bool WriteAll(int fd, std::string_view bytes);

// Appends `line` and a line feed to the file at `path` in one write (created with mode 0600
// when missing), so lines of processes that log to the same file do not interleave. A file
// that has grown past `maxBytes` is first renamed to `path` + ".old" (replacing an older
// one), so at most about twice that stays on disk. False when nothing could be written.
bool AppendLine(const std::string& path, std::string_view line, std::size_t maxBytes);

}  // namespace ovix::platform
