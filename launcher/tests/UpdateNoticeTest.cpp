// The notice: the element for the system's language, the 64 KiB limit, empty elements, and
// texts written in GBK or Big5 on systems whose text was not UTF-8.
#include "launcher/core/UpdateNotice.h"

#include <gtest/gtest.h>

#include <optional>

#include "launcher/tests/PackageFixture.h"

namespace ovix::launcher {
namespace {

using test::CProgramFolder;

// Joins `times` copies of `piece`; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Puts the elements inside the upcontrol root with CR LF line ends and the root tag at the very
// first byte; the case that adds one leading space depends on that position.
std::string Doc(const std::string& inner) {
    return "<upcontrol>\r\n" + inner + "</upcontrol>\r\n";
}

// Holds all three language elements, so the code page alone decides which text comes back; the
// blanks and the CR LF inside two of them must come back unchanged.
const std::string kAll =
    "  <scontent>\xE7\xAE\x80\xE4\xBD\x93 \r\n line</scontent>\r\n"  // 简体
    "  <tcontent>\xE7\xB9\x81\xE9\xAB\x94</tcontent>\r\n"            // 繁體
    "  <content> plain\r\ntext </content>\r\n";

TEST(UpdateNoticeTest, TheTextForTheCodePageIsShownOnceAndTheCopyIsDeleted) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // nullopt: no notice copy at all
        unsigned codePage;
        std::optional<std::string> shown;
    };
    // Takes 5 + 4000 + 6 = 4011 bytes, so every element of kAll that follows it starts beyond the
    // first 4000 bytes of the copy.
    const std::string longPrefix = "  <x>" + std::string(4000, 'x') + "</x>\r\n";
    const std::string threeLanguages =  // 简体 repeated: about 3 bytes a character
        "  <scontent>" + Repeat("\xE7\xAE\x80\xE4\xBD\x93", 1500) + "</scontent>\r\n" +
        "  <tcontent>t</tcontent>\r\n  <content>all three</content>\r\n";
    // For the 64 KiB pair, the wrapping tags take 20 + 22 = 42 bytes, so 65494 filler bytes make
    // exactly 65536; the second copy is 31 + 65494 + 12 = 65537 bytes, and the whole notice is
    // refused.
    const Case cases[] = {
        {"936 takes scontent as written", Doc(kAll), 936, "\xE7\xAE\x80\xE4\xBD\x93 \r\n line"},
        {"950 takes tcontent", Doc(kAll), 950, "\xE7\xB9\x81\xE9\xAB\x94"},
        {"437 takes content, blanks and CR LF kept", Doc(kAll), 437, " plain\r\ntext "},
        {"no element for the code page", Doc("  <content>c</content>\r\n"), 936, std::nullopt},
        {"an empty element", Doc("  <content></content>\r\n"), 437, std::nullopt},
        {"a self-closing element", Doc("  <content/>\r\n"), 437, std::nullopt},
        {"no root tag at the first byte", " " + Doc(kAll), 437, std::nullopt},
        {"closing tag beyond 4000 bytes",
         Doc("  <content>" + std::string(3990, 'y') + "</content>"), 437, std::string(3990, 'y')},
        {"text after a long element", Doc(longPrefix + kAll), 437, " plain\r\ntext "},
        {"three languages past the old 4000-byte cut", Doc(threeLanguages), 437, "all three"},
        {"a copy of exactly 64 KiB",
         "<upcontrol><content>" + std::string(65536 - 42, 'z') + "</content></upcontrol>", 437,
         std::string(65536 - 42, 'z')},
        {"a copy one byte over 64 KiB: nothing rather than a part",
         "<upcontrol><content>z</content>" + std::string(65536 - 42, ' ') + "</upcontrol>", 437,
         std::nullopt},
        {"GBK bytes on 936", Doc("<scontent>\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4</scontent>"), 936,
         "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"},  // 简体中文
        {"Big5 bytes on 950", Doc("<tcontent>\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5</tcontent>"), 950,
         "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},  // 繁體中文
        {"no notice copy", std::nullopt, 437, std::nullopt},
    };
    // Each case gets a new program folder, so a copy left by an earlier case is never read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProgramFolder programs;
        const std::string copy = programs.Path() + "/conupdateshow.cfg";
        if (c.file) {
            test::WriteFile(copy, *c.file);
        }
        EXPECT_EQ(ReadNotice(programs.Path(), c.codePage), c.shown);
        // The copy is gone after every read, including the cases whose content gives no text and
        // the one where no copy was written.
        EXPECT_FALSE(programs.Has("conupdateshow.cfg"));
    }
}

// Text that is already valid UTF-8 comes back unchanged even on 936; only invalid text on 936 or
// 950 is converted, and on any other page, or when conversion fails, the bytes come back as given.
TEST(UpdateNoticeTest, OnlyInvalidUtf8IsDecodedFromTheLegacyCodePage) {
    const std::string utf8 = "\xE4\xB8\xAD";  // 中
    EXPECT_EQ(NoticeTextAsUtf8(utf8, 936), utf8);
    EXPECT_EQ(NoticeTextAsUtf8("\xD6\xD0", 936), utf8);                // 中 in GBK
    EXPECT_EQ(NoticeTextAsUtf8("\xA4\xA4", 950), utf8);                // 中 in Big5
    EXPECT_EQ(NoticeTextAsUtf8("\xD6\xD0", 437), "\xD6\xD0");          // no legacy page
    EXPECT_EQ(NoticeTextAsUtf8("\x81\xFF\xFF", 950), "\x81\xFF\xFF");  // decodes in neither
}

}  // namespace
}  // namespace ovix::launcher
