/*
 * Converts between UTF-16 BSTRs and UTF-8 text, replacing anything malformed with U+FFFD rather
 * than failing. Utf8FromBstr walks the units, joins each high surrogate with a following low one,
 * and encodes each code point with AppendUtf8. BstrFromUtf8 decodes code points with
 * NextCodePoint, splits those above U+FFFF into surrogate pairs, and allocates the BSTR once at
 * the end.
 */
#include "platform/bstr/BstrText.h"

#include <limits>

namespace ovix::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one code point at text[i], advancing i; malformed or overlong sequences and
// encoded surrogates give U+FFFD and advance by one byte.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte of the sequence is at i + extra. For example, a three-byte lead followed by
    // only one byte (size 2, extra 2) gives U+FFFD here, and the lone continuation byte then gives
    // a second U+FFFD.
    if (i + extra >= text.size()) {  // the sequence runs past the end
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects a value too small for its length (overlong), one above U+10FFFF, or a surrogate.
    // Advancing one byte makes the bytes after the lead decode again on their own, so each of them
    // also becomes U+FFFD; the three bytes of an encoded surrogate give three.
    if (c < minimum || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return c;
}

}  // namespace

std::string Utf8FromBstr(BSTR text) {
    const unsigned int length = SysStringLen(text);
    std::string out;
    out.reserve(length);
    for (unsigned int i = 0; i < length; ++i) {
        const char32_t unit = text[i];
        // For example, 0xD800 followed by 0xDC00 gives 0x10000 + (0 << 10) + 0 = U+10000, which
        // takes four UTF-8 bytes.
        if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

BSTR BstrFromUtf8(std::string_view text) {
    OleString units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        if (c >= 0x10000) {
            units += static_cast<OLECHAR>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<OLECHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<OLECHAR>(c);
        }
    }
    // Keeps the byte length, which is twice the unit count, within 32 bits, and keeps the cast
    // below from truncating.
    if (units.size() > std::numeric_limits<unsigned int>::max() / 2) {
        return nullptr;
    }
    return SysAllocStringLen(units.data(), static_cast<unsigned int>(units.size()));
}

}  // namespace ovix::platform
