// Test helpers: BSTR slots and their text.
#pragma once

#include <string>
#include <string_view>

#include "platform/bstr/OleText.h"

namespace ovix::config::test {

inline platform::OleString TextOf(BSTR s) {
    return platform::OleString(s, SysStringLen(s));
}

inline BSTR NewBstr(platform::OleStringView text) {
    return SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
}

// Readable failure messages for UTF-16 text (ASCII is all these tests use).
inline std::string Narrow(platform::OleStringView text) {
    return std::string(text.begin(), text.end());
}

}  // namespace ovix::config::test
