// What the project's own BSTR library promises beyond the system's functions, which leave the
// units past the old text undefined, do not take a null slot, and do not promise a copy from
// text inside the slot being reallocated (32-bit Wine's oleaut32 reads it after moving the
// block). Linux only.
#include <gtest/gtest.h>

#include "platform/bstr/OleText.h"
#include "platform/bstr/OvixBstr.h"

namespace {

ovix::platform::OleStringView View(BSTR text) {
    return {text, SysStringLen(text)};
}

TEST(OvixBstr, ReallocWithoutTextKeepsThePrefixAndZeroFills) {
    BSTR slot = SysAllocString(OVIX_OLESTR("abcdef"));
    ASSERT_EQ(SysReAllocStringLen(&slot, nullptr, 3), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("abc"));
    ASSERT_EQ(SysReAllocStringLen(&slot, nullptr, 5), 1);
    EXPECT_EQ(View(slot), ovix::platform::OleStringView(OVIX_OLESTR("abc\0\0"), 5));
    SysFreeString(slot);
}

TEST(OvixBstr, ReallocFromTextInsideTheSlotItself) {
    BSTR slot = SysAllocString(OVIX_OLESTR("prefix-body"));
    ASSERT_EQ(SysReAllocStringLen(&slot, slot + 7, 4), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("body"));
    ASSERT_EQ(SysReAllocStringLen(&slot, slot, 2), 1);
    EXPECT_EQ(View(slot), OVIX_OLESTR("bo"));
    SysFreeString(slot);
}

TEST(OvixBstr, ReallocWithoutSlotFails) {
    EXPECT_EQ(SysReAllocStringLen(nullptr, OVIX_OLESTR("a"), 1), 0);
}

}  // namespace
