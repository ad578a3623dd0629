// Header and date parsing of the HTTP client: pure text, built and run on every system.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "updater/http/HttpDate.h"
#include "updater/http/HttpText.h"

namespace ovix::updater {
namespace {

// Cases are in lowered text, as FindHeaderValue expects; a found value is trimmed, and none means
// no match.
TEST(FindHeaderValueTest, OnlyWholeLinesAfterTheStatusLineCount) {
    struct Case {
        const char* header;
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"http/1.1 200 ok\r\ncontent-length: 42 \r\n\r\n", "content-length:", "42"},
        {"http/1.1 200 ok\r\nx-content-length: 7\r\ncontent-length:\t9\r\n\r\n",
         "content-length:", "9"},
        {"http/1.1 200 ok\r\nx-content-length: 7\r\n\r\n", "content-length:", std::nullopt},
        {"content-length: 5\r\n\r\n", "content-length:", std::nullopt},  // the status line
        {"http/1.1 200 ok\r\ncontent-length: 5", "content-length:", std::nullopt},  // no CR LF
        {"http/1.1 302 found\r\nlocation: http://a/b\r\nlocation: http://c/\r\n\r\n",
         "location:", "http://a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindHeaderValue(c.header, c.name), c.value) << c.header;
    }
}

TEST(ParseDecimalTest, DigitsOnlyAndWithinRange) {
    EXPECT_EQ(ParseDecimal(" 1234 "), 1234);
    // INT64_MAX, 9223372036854775807, is read; one more overflows and gives none.
    EXPECT_EQ(ParseDecimal("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ParseDecimal("9223372036854775808"), std::nullopt);
    EXPECT_EQ(ParseDecimal("-1"), std::nullopt);
    // from_chars stops at 'a', short of the end, so the text is refused.
    EXPECT_EQ(ParseDecimal("12a"), std::nullopt);
    EXPECT_EQ(ParseDecimal(""), std::nullopt);
}

TEST(ParseHttpDateTest, ReadsTheHttpDateFormInUtc) {
    struct Case {
        const char* text;
        std::int64_t instant;  // -1: not read
    };
    // 784111777 is 06 Nov 1994 08:49:37 UTC; with the month unknown the date falls 304 days
    // (26265600 s) earlier, on 06 Jan, giving 757846177. The comma may lack its space; the asctime
    // form and a cut-off text are not read.
    const Case cases[] = {
        {"sun, 06 nov 1994 08:49:37 gmt", 784111777},
        {"sun,06 nov 1994 08:49:37 gmt", 784111777},
        {"sun, 06 foo 1994 08:49:37 gmt", 757846177},  // unknown month: January
        {"thu, 01 jan 1970 00:00:00 gmt", 0},
        {"sun nov  6 08:49:37 1994", -1},  // asctime form: not read
        {"sun, 06", -1},                   // too short
    };
    for (const Case& c : cases) {
        const auto instant = ParseHttpDate(c.text);
        // A negative expected instant marks a text that must not be read.
        if (c.instant < 0) {
            EXPECT_FALSE(instant.has_value()) << c.text;
        } else {
            ASSERT_TRUE(instant.has_value()) << c.text;
            EXPECT_EQ(*instant, c.instant) << c.text;
        }
    }
}

}  // namespace
}  // namespace ovix::updater
