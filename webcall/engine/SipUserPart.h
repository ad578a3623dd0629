// The user part of a SIP address as a page may name a callee: one or more of the user
// characters of RFC 3261 (letters, digits, "-_.!~*'()", "&=+$,;?/") or escapes "%" HEX HEX.
// Anything else ("@", ">", ":", spaces, controls, a NUL, bytes above 127) could change where
// the request goes or what the stack does with the address, so it is refused before the
// address is formed. So is an escape that decodes to a control character ("%00" ... "%1F",
// "%7F"): the stack unescapes the user part, and "600%00" dialled "600".
#pragma once

#include <cstddef>
#include <string_view>

namespace ovix::webcall {

constexpr bool IsSipUserCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-_.!~*'()&=+$,;?/").find(c) != std::string_view::npos;
}

constexpr bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

constexpr bool IsSipUserPart(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (text.size() - i < 3 || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
                return false;
            }
            const int decoded = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
            if (decoded < 0x20 || decoded == 0x7F) {
                return false;
            }
            i += 2;
        } else if (!IsSipUserCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace ovix::webcall
