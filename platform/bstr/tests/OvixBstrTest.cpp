/*
 * Tests the BSTR allocator's layout and edge rules: the 32-bit byte length stored before the text,
 * the terminating zero, embedded zeros, null as the empty value, lengths too big for 32 bits, and
 * reallocation into null and existing slots.
 */
#include "platform/bstr/OleText.h"
#include "platform/bstr/OvixBstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

std::uint32_t RecordedByteLength(BSTR text) {
    std::uint32_t bytes = 0;
    // The byte length sits in the four bytes just before the text. memcpy reads it without needing
    // an aligned uint32_t access.
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
    return bytes;
}

ovix::platform::OleStringView View(BSTR text) {
    return {text, SysStringLen(text)};
}

TEST(OvixBstr, BlockCarriesByteLengthTextAndTerminator) {
    const ovix::platform::OleStringView text = OVIX_OLESTR("host.example");
    BSTR s = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
    ASSERT_NE(s, nullptr);
    // Each UTF-16 unit takes two bytes, so 12 units record 24 bytes.
    EXPECT_EQ(RecordedByteLength(s), text.size() * 2);
    EXPECT_EQ(SysStringLen(s), text.size());
    EXPECT_EQ(View(s), text);
    EXPECT_EQ(s[text.size()], 0);
    SysFreeString(s);
}

TEST(OvixBstr, EmbeddedZeroCountsAndNullTextGivesZeroUnits) {
    const OLECHAR withZero[] = {OVIX_OLESTR('a'), 0, OVIX_OLESTR('b')};
    BSTR s = SysAllocStringLen(withZero, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(View(s), ovix::platform::OleStringView(withZero, 3));
    SysFreeString(s);

    // A null text with a length gives that many zero units, still followed by a terminator.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(View(blank), ovix::platform::OleStringView(OVIX_OLESTR("\0\0\0\0"), 4));
    EXPECT_EQ(blank[4], 0);
    SysFreeString(blank);
}

TEST(OvixBstr, SysAllocStringStopsAtTheZero) {
    BSTR s = SysAllocString(OVIX_OLESTR("abc"));
    EXPECT_EQ(View(s), OVIX_OLESTR("abc"));
    SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(OvixBstr, NullIsTheEmptyValue) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);  // must not crash
}

TEST(OvixBstr, LengthsBeyondThe32BitByteCountAreRefused) {
    // 0x80000000 units would need 0x100000000 bytes, one more than 32 bits can hold.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    BSTR slot = SysAllocString(OVIX_OLESTR("keep"));
    EXPECT_EQ(SysReAllocStringLen(&slot, nullptr, 0xFFFFFFFFu), 0);
    EXPECT_EQ(View(slot), OVIX_OLESTR("keep"));  // a failed reallocation leaves the slot as it was
    SysFreeString(slot);
}

TEST(OvixBstr, ReallocReplacesNullAndExistingSlots) {
    BSTR slot = nullptr;
    ASSERT_EQ(SysReAllocStringLen(&slot, OVIX_OLESTR("first"), 5), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("first"));
    ASSERT_EQ(SysReAllocStringLen(&slot, OVIX_OLESTR("a longer second"), 15), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("a longer second"));
    ASSERT_EQ(SysReAllocStringLen(&slot, OVIX_OLESTR("x"), 1), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("x"));
    // Shrinking to one unit rewrites the recorded length as 2 bytes.
    EXPECT_EQ(RecordedByteLength(slot), 2u);
    SysFreeString(slot);
}

}  // namespace
