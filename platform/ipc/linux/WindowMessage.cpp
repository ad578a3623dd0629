/*
 * Encodes a window message as three decimal numbers separated by single spaces, and parses that
 * text back. The parser refuses anything longer than kMaxWindowMessageText and anything not in
 * exactly that shape.
 */
#include "platform/ipc/WindowMessage.h"

#include <charconv>

namespace ovix::platform {
namespace {

template <typename Number>
bool ParseField(std::string_view& text, bool last, Number* value) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // A leading '+' or space is refused here, so each field must start with its first digit or
    // sign.
    if (begin == end || *begin == '+' || *begin == ' ') {
        return false;
    }
    const auto [next, error] = std::from_chars(begin, end, *value);
    if (error != std::errc() || next == begin) {
        return false;
    }
    if (last) {
        // The last field must end the text, so a trailing space or newline refuses the message.
        return next == end;
    }
    // Fields are split by exactly one space: "1  2 3" fails because the second field then starts
    // with a space.
    if (next == end || *next != ' ') {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(next + 1 - begin));
    return true;
}

}  // namespace

std::string FormatWindowMessage(const WindowMessage& message) {
    return std::to_string(message.message) + " " + std::to_string(message.wParam) + " " +
           std::to_string(message.lParam);
}

std::optional<WindowMessage> ParseWindowMessage(std::string_view text) {
    if (text.size() > kMaxWindowMessageText) {
        return std::nullopt;
    }
    WindowMessage message;
    // "273 1 -5" gives message 273, wParam 1, lParam -5; a value out of its type's range fails
    // from_chars.
    if (!ParseField(text, false, &message.message) || !ParseField(text, false, &message.wParam) ||
        !ParseField(text, true, &message.lParam)) {
        return std::nullopt;
    }
    return message;
}

}  // namespace ovix::platform
