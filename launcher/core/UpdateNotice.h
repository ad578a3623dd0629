// The update notice: the control file that travels in the package, copied into the program
// folder while the update window prepares, read once and deleted, and the text meant for the
// system's language taken from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/tagreader/ControlFile.h"

namespace ovix::launcher {

// The notice copy is read whole up to this size, as the control files are; a larger copy shows
// nothing rather than a part.
inline constexpr size_t kNoticeReadLimit = tagreader::kControlFileSizeLimit;

// "upcontrol/scontent" for 936, "upcontrol/tcontent" for 950, "upcontrol/content" otherwise.
std::string_view NoticeElementPath(unsigned oemCodePage);

// Reads the notice copy in `programFolder` whole, deletes it and returns the text of the element
// for `oemCodePage`, as UTF-8. Nothing when the copy cannot be read (it then stays), is larger
// than kNoticeReadLimit, or when the element is missing or empty. The text is not trimmed
// and its line ends stay as written.
std::optional<std::string> ReadNotice(const std::string& programFolder, unsigned oemCodePage);

// A notice written on a system whose text is not UTF-8 arrives in that system's code page:
// text that is not valid UTF-8 is decoded from GBK (936) or Big5 (950). Valid UTF-8, and
// text that does not decode, come back unchanged.
std::string NoticeTextAsUtf8(std::string text, unsigned oemCodePage);

}  // namespace ovix::launcher
