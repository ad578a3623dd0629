/*
 * Tests ReadReleaseManifest, ReleaseManifestText and the UTC time helpers on control-file text. A
 * written manifest must read back with its expiry and its files by role. The older patch, ovix and
 * content lookups through CTagReader must still work on the same text. Malformed file entries,
 * malformed times and duplicated roles must yield nothing.
 */
#include "common/tagreader/ReleaseManifest.h"

#include <gtest/gtest.h>

#include "common/tagreader/TagReader.h"

namespace ovix::tagreader {
namespace {

// Each is 128 lowercase hex characters, the hex length of a SHA-512 digest; a capital or shorter
// value is rejected below.
const std::string kHashA(128, 'a');
const std::string kHashB(128, 'b');

// Places the release element between ovix and content, so both the old lookups and the manifest
// reader have to scan past it.
std::string WithRelease(const ReleaseManifest& release) {
    return "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <ovix>8</ovix>\r\n" +
           ReleaseManifestText(release) + "  <content>notice</content>\r\n</upcontrol>\r\n";
}

TEST(ReleaseManifestTest, WrittenElementReadsBackAndOlderLookupsDoNotSeeIt) {
    ReleaseManifest release;
    release.expires = ParseUtcTime("2027-01-12T00:00:00Z");
    release.files = {{"full", "v1.ovix", 123456789012, kHashA}, {"launcher", "Ovix", 77, kHashB}};
    const std::string text = WithRelease(release);

    const ReleaseManifest read = ReadReleaseManifest(text);
    ASSERT_EQ(read.files.size(), 2u);
    // 1799712000 is the number of seconds since the Unix epoch at 2027-01-12 midnight UTC, and
    // formatting it gives the same text back.
    EXPECT_EQ(read.expires, 1799712000);
    EXPECT_EQ(FormatUtcTime(*read.expires), "2027-01-12T00:00:00Z");
    ASSERT_NE(read.Find(kRoleFull), nullptr);
    // 123456789012 is above 2^32, so sizes must be held in more than 32 bits.
    EXPECT_EQ(read.Find(kRoleFull)->size, 123456789012);
    EXPECT_EQ(read.Find(kRoleLauncher)->sha512, kHashB);
    EXPECT_EQ(read.Find(kRolePatch), nullptr);

    // What the installed programs of older releases look up is unchanged.
    CTagReader reader;
    // SetDoc's second argument names the root element; FindElem and GetAttrib return 0 on success.
    ASSERT_TRUE(reader.SetDoc(text, "upcontrol"));
    std::string version;
    ASSERT_EQ(reader.FindElem("upcontrol/patch"), 0);
    ASSERT_EQ(reader.GetAttrib("version", version), 0);
    EXPECT_EQ(version, "13");
    ASSERT_EQ(reader.FindElem("upcontrol/ovix"), 0);
    EXPECT_EQ(reader.GetData(), "8");
    ASSERT_EQ(reader.FindElem("upcontrol/content"), 0);
    EXPECT_EQ(reader.GetData(), "notice");
}

TEST(ReleaseManifestTest, MalformedFilesAndTimesNameNothing) {
    struct Case {
        const char* what;
        std::string body;
        std::size_t files;
    } cases[] = {
        {"size not a number",
         "<file role=\"full\" name=\"v1\" size=\"-1\" sha512=\"" + kHashA + "\"/>", 0},
        {"size past 2^63",
         "<file role=\"full\" name=\"v1\" size=\"99999999999999999999\" sha512=\"" + kHashA +
             "\"/>",
         0},
        {"hash too short", "<file role=\"full\" name=\"v1\" size=\"1\" sha512=\"abc\"/>", 0},
        {"hash in capitals",
         "<file role=\"full\" name=\"v1\" size=\"1\" sha512=\"" + std::string(128, 'A') + "\"/>",
         0},
        {"no role", "<file name=\"v1\" size=\"1\" sha512=\"" + kHashA + "\"/>", 0},
        {"unclosed tag", "<file role=\"full\" name=\"v1\" size=\"1\" sha512=\"" + kHashA, 0},
    };
    // Each body holds one bad file entry, which is dropped rather than read in part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "<upcontrol><release expires=\"2027-01-12T00:00:00Z\">" + c.body +
                                 "</release></upcontrol>";
        EXPECT_EQ(ReadReleaseManifest(text).files.size(), c.files);
    }
    // Rejected times: a space in place of T, month 13, no trailing Z, a time before the epoch, a
    // letter in the year, and empty text.
    for (const char* time : {"2027-01-12 00:00:00Z", "2027-13-12T00:00:00Z", "2027-01-12T00:00:00",
                             "1969-12-31T23:59:59Z", "20x7-01-12T00:00:00Z", ""}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(ParseUtcTime(time), std::nullopt);
    }
    // A document with no release element leaves expires empty.
    EXPECT_FALSE(ReadReleaseManifest("<upcontrol><patch version=\"1\"/></upcontrol>").expires);
}

TEST(ReleaseManifestTest, ARoleNamedTwiceNamesNothing) {
    ReleaseManifest release;
    // Two entries with the patch role make that role ambiguous, so Find gives null rather than
    // either file.
    release.files = {{"patch", "v2.ovix", 1, kHashA}, {"patch", "v1.ovix", 2, kHashB}};
    EXPECT_EQ(ReadReleaseManifest(WithRelease(release)).Find(kRolePatch), nullptr);
}

}  // namespace
}  // namespace ovix::tagreader
