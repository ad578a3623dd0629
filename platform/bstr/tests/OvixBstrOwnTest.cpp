// What the project's own BSTR library promises beyond the system's functions, which leave the
// units past the old text undefined and do not take a null slot. Linux only.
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

TEST(OvixBstr, ReallocWithoutSlotFails) {
    EXPECT_EQ(SysReAllocStringLen(nullptr, OVIX_OLESTR("a"), 1), 0);
}

}  // namespace
