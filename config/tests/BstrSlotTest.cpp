/*
 * Tests StoreSlot and CopySlot directly. It covers joining pieces into empty and occupied slots,
 * emptying slots to null, copying from a slot's own string, and leaving null when a length cannot
 * be stored.
 */
#include "config/BstrSlot.h"

#include <gtest/gtest.h>

#include <string_view>

#include "config/tests/BstrText.h"

namespace ovix::config {
namespace {

using test::NewBstr;
using test::TextOf;

TEST(BstrSlot, JoinsPiecesIntoANullOrAnOccupiedSlot) {
    BSTR slot = nullptr;
    EXPECT_TRUE(
        StoreSlot(&slot, {OVIX_OLESTR("http://"), OVIX_OLESTR("host"), OVIX_OLESTR("/path")}));
    EXPECT_EQ(TextOf(slot), OVIX_OLESTR("http://host/path"));
    // The joined text must carry a terminating zero right after its counted length.
    EXPECT_EQ(slot[SysStringLen(slot)], 0);
    // This reuses the occupied slot, and an empty middle piece adds nothing.
    EXPECT_TRUE(StoreSlot(&slot, {OVIX_OLESTR("ab"), OVIX_OLESTR(""), OVIX_OLESTR("c")}));
    EXPECT_EQ(TextOf(slot), OVIX_OLESTR("abc"));
    SysFreeString(slot);
}

TEST(BstrSlot, EmptyAnswersFreeAndLeaveNull) {
    BSTR slot = NewBstr(OVIX_OLESTR("old"));
    EXPECT_TRUE(StoreSlot(&slot, {}));
    EXPECT_EQ(slot, nullptr);
    slot = NewBstr(OVIX_OLESTR("old"));
    EXPECT_TRUE(StoreSlot(&slot, {OVIX_OLESTR("")}));
    EXPECT_EQ(slot, nullptr);
    slot = NewBstr(OVIX_OLESTR("old"));
    EXPECT_TRUE(StoreSlot(&slot, {OVIX_OLESTR(""), OVIX_OLESTR("")}));
    EXPECT_EQ(slot, nullptr);
    slot = NewBstr(OVIX_OLESTR("old"));
    EXPECT_TRUE(CopySlot(&slot, nullptr));
    EXPECT_EQ(slot, nullptr);
}

TEST(BstrSlot, CopyMayComeFromTheSlotItself) {
    BSTR slot = NewBstr(OVIX_OLESTR("same"));
    EXPECT_TRUE(CopySlot(&slot, slot));
    EXPECT_EQ(TextOf(slot), OVIX_OLESTR("same"));
    // A view two characters into "same" stays readable, because the single-piece path allocates
    // the new string before freeing the old one; the result is "me".
    EXPECT_TRUE(StoreSlot(&slot, {platform::OleStringView(slot + 2, 2)}));
    EXPECT_EQ(TextOf(slot), OVIX_OLESTR("me"));
    SysFreeString(slot);
}

TEST(BstrSlot, AnAnswerThatCannotBeAllocatedLeavesNullNotTheOldAnswer) {
    const OLECHAR tiny[] = OVIX_OLESTR("x");
    // Lengths past the 32-bit byte count: refused before any text is read.
    const platform::OleStringView huge(tiny, 0x80000000u);
    BSTR slot = NewBstr(OVIX_OLESTR("previous answer"));
    // Here 7 plus 0x80000000 passes the sum check, so the reallocation is what fails; the lone
    // huge piece below fails in the fresh allocation instead.
    EXPECT_FALSE(StoreSlot(&slot, {OVIX_OLESTR("http://"), huge}));
    EXPECT_EQ(slot, nullptr);
    slot = NewBstr(OVIX_OLESTR("previous answer"));
    EXPECT_FALSE(StoreSlot(&slot, {huge}));
    EXPECT_EQ(slot, nullptr);
    slot = NewBstr(OVIX_OLESTR("previous answer"));
    // The second piece already fails the sum check, since 0x80000000 exceeds UINT_MAX minus
    // 0x80000000, so the slot is cleared before any allocation.
    EXPECT_FALSE(StoreSlot(&slot, {huge, huge, huge}));  // sum overflows 32 bits
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace ovix::config
