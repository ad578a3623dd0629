/*
 * Tests the UTF-8 and BSTR conversions in both directions: round trips, one case for each UTF-8
 * length range, and the U+FFFD replacement of malformed bytes and lone surrogates. OwnedBstr frees
 * each result with SysFreeString.
 */
#include "platform/bstr/BstrText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovix::platform {
namespace {

struct FreeBstr {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using OwnedBstr = std::unique_ptr<OLECHAR, FreeBstr>;

TEST(BstrText, Utf8AndBstrRoundTripIncludingChineseAndAstralText) {
    // Covers empty text, ASCII, Chinese, and a four-byte UTF-8 sequence.
    for (std::string text :
         {"", "127.0.0.1:8080", "启动 SIP 服务器成功", "\xf0\x9f\x98\x80 smile"}) {
        OwnedBstr bstr(BstrFromUtf8(text));
        ASSERT_NE(bstr, nullptr);
        EXPECT_EQ(Utf8FromBstr(bstr.get()), text);
    }
    // A four-byte UTF-8 sequence lies above U+FFFF, so its first unit must be a high surrogate.
    OwnedBstr astral(BstrFromUtf8("\xf0\x9f\x98\x80"));
    ASSERT_EQ(SysStringLen(astral.get()), 2u);  // one surrogate pair
    EXPECT_EQ(astral.get()[0], 0xD83D);
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
}

TEST(BstrText, Utf8FromBstrEncodesEveryRangeAndReplacesLoneSurrogates) {
    const struct {
        ovix::platform::OleString text;
        std::string utf8;
    } cases[] = {
        {OVIX_OLESTR(""), ""},
        {OVIX_OLESTR("http://a/b?c="), "http://a/b?c="},
        {OVIX_OLESTR("\u00e9"), "\xc3\xa9"},
        {OVIX_OLESTR("\u4e2d\u6587"), "\xe4\xb8\xad\xe6\x96\x87"},
        {OVIX_OLESTR("\U0001F600"), "\xf0\x9f\x98\x80"},
        {ovix::platform::OleString(1, OVIX_OLESTR('\xD800')) + OVIX_OLESTR("x"), "\xef\xbf\xbdx"},
        {ovix::platform::OleString(1, OVIX_OLESTR('\xDC00')), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        // Built with an explicit length so that lone surrogates reach Utf8FromBstr unchanged.
        OwnedBstr bstr(SysAllocStringLen(c.text.data(), static_cast<unsigned>(c.text.size())));
        EXPECT_EQ(Utf8FromBstr(bstr.get()), c.utf8);
    }
}

TEST(BstrText, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        ovix::platform::OleString units;
    };
    const Case cases[] = {
        {"a\xff"
         "b",
         OVIX_OLESTR("a\xFFFD") "b"},                         // not a lead byte
        {"\xe5\x90", OVIX_OLESTR("\xFFFD\xFFFD")},            // cut short at the end
        {"\xc0\xaf", OVIX_OLESTR("\xFFFD\xFFFD")},            // overlong
        {"\xed\xa0\x80", OVIX_OLESTR("\xFFFD\xFFFD\xFFFD")},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        OwnedBstr bstr(BstrFromUtf8(c.utf8));
        ASSERT_NE(bstr, nullptr);
        EXPECT_EQ(ovix::platform::OleString(bstr.get(), SysStringLen(bstr.get())), c.units);
    }
    // A lone low surrogate between two ASCII letters; only the surrogate is replaced.
    const OLECHAR lone[] = {OVIX_OLESTR('x'), 0xDC00, OVIX_OLESTR('y')};
    OwnedBstr unpaired(SysAllocStringLen(lone, 3));
    EXPECT_EQ(Utf8FromBstr(unpaired.get()), "x\xef\xbf\xbdy");
}

}  // namespace
}  // namespace ovix::platform
