/*
 * Converts class ids between the braced 8-4-4-4-12 text form and the fields of a Guid, and empties
 * a variant, freeing its string.
 */
#include "platform/automation/InProcessObject.h"

#include <cstdio>

#include "platform/automation/AutomationRegistry.h"

namespace ovix::platform {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads `digits` hex digits at text[at]; the shape was checked before.
uint32_t HexAt(std::string_view text, size_t at, size_t digits) {
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        value = value * 16 + static_cast<uint32_t>(HexValue(text[at + i]));
    }
    return value;
}

}  // namespace

bool ParseGuid(std::string_view text, Guid& guid) {
    if (!IsClassIdText(text)) {
        return false;
    }
    // The braced form has fixed offsets: data1 at 1, data2 at 10, data3 at 15, the two data4 bytes
    // at 20 and 22, and the last six at 25, 27 and so on up to 35. The dashes sit at 9, 14, 19 and
    // 24.
    guid.data1 = HexAt(text, 1, 8);
    guid.data2 = static_cast<uint16_t>(HexAt(text, 10, 4));
    guid.data3 = static_cast<uint16_t>(HexAt(text, 15, 4));
    guid.data4[0] = static_cast<uint8_t>(HexAt(text, 20, 2));
    guid.data4[1] = static_cast<uint8_t>(HexAt(text, 22, 2));
    for (size_t i = 0; i < 6; ++i) {
        guid.data4[2 + i] = static_cast<uint8_t>(HexAt(text, 25 + 2 * i, 2));
    }
    return true;
}

std::string GuidText(const Guid& guid) {
    // The 38 characters of text and their terminating zero fit the 40-byte buffer.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

Guid GuidFromText(std::string_view text) {
    Guid guid;
    if (!ParseGuid(text, guid)) {
        guid = Guid{};
    }
    return guid;
}

void VariantClear(Variant& value) {
    // Only a BSTR is owned. A by-reference pointer or an integer is dropped without being freed.
    if (value.vt == kVT_BSTR) {
        SysFreeString(value.bstrVal);
    }
    value.vt = kVT_EMPTY;
    value.lVal = 0;
}

}  // namespace ovix::platform
