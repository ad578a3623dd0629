/*
 * Exercises ReadControlFile and RecordLauncherVersion against real files in a fresh temporary
 * directory per test, and checks ParseDecimal on its own. Each test writes a control file byte for
 * byte, calls the reader or the recorder, and then checks either the two output levels or the
 * file's exact bytes. The reader sets the patch level only on success and zeroes the launcher
 * version on every failure. The recorder rewrites a file in place only when it can change the ovix
 * element without touching the patch element or passing kControlFileSizeLimit.
 */
#include "common/tagreader/ControlFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/tagreader/DecimalText.h"

namespace ovix::tagreader {
namespace {

namespace fs = std::filesystem;

// Uses CRLF line ends, patch level 12 and launcher version 7; several tests compare rewrites of it
// byte for byte.
constexpr const char* kLocalFile =
    "<upcontrol>\r\n  <patch version=\"12\"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n";

class ControlFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovix-cfg-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in the buffer itself, so pattern holds the
        // created directory's name afterwards; a null result stops the test before any file is
        // touched.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The file itself is not created here, and the missing-file tests rely on that.
        file_ = (dir_ / "conupdate.cfg").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the CR bytes exactly as written, and each call truncates the previous
    // case's file.
    void Write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    std::string Read() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path dir_;
    std::string file_;
};

TEST_F(ControlFileTest, ReadsPatchLevelAndLauncherVersion) {
    struct Case {
        const char* text;
        bool ok;
        int patch;
        int launcher;
    } cases[] = {
        {kLocalFile, true, 12, 7},
        {"<upcontrol><patch version=\"13\"/></upcontrol>", true, 13, 0},
        {"<upcontrol><patch version=\"13\"/><ovix>\r\n  8 \r\n</ovix></upcontrol>", true, 13, 8},
        {"<upcontrol><patch version=\" -4x\"/><ovix>9z</ovix></upcontrol>", true, -4, 9},
        {"<upcontrol><patch version=\"\"/><ovix></ovix></upcontrol>", true, 0, 0},
        {"<upcontrol><ovix>7</ovix></upcontrol>", false, -2, 0},
        {"<upcontrol><patch level=\"3\"/><ovix>7</ovix></upcontrol>", false, -2, 0},
        {"\xEF\xBB\xBF<upcontrol><patch version=\"3\"/></upcontrol>", false, -2, 0},
    };
    // The table shows that leading blanks and trailing junk in a number are ignored (" -4x" gives
    // -4, "9z" gives 9) and that empty text gives 0 and still succeeds. A missing ovix element
    // gives launcher 0. A missing patch element, a patch element without a version attribute, or
    // bytes before the root all fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        // These are sentinels: -2 shows whether a failed read left the patch level alone, and 55
        // whether the launcher version was zeroed.
        int patch = -2;
        int launcher = 55;
        EXPECT_EQ(ReadControlFile(file_, patch, launcher), c.ok);
        EXPECT_EQ(patch, c.patch);
        EXPECT_EQ(launcher, c.launcher);
    }
}

// The file was never written, so the read fails, the patch level stays untouched and the launcher
// version is forced from 5 to 0.
TEST_F(ControlFileTest, MissingFileLeavesPatchLevelAndZeroesLauncher) {
    int patch = -2;
    int launcher = 5;
    EXPECT_FALSE(ReadControlFile(file_, patch, launcher));
    EXPECT_EQ(patch, -2);
    EXPECT_EQ(launcher, 0);
}

// A package's control file carries the notices in three languages before or after the
// levels; the whole file is read up to the size limit, and a larger one is refused as a whole
// instead of being read in part.
TEST_F(ControlFileTest, TheWholeFileIsReadUpToTheLimit) {
    const std::string notice(1200, 'n');
    const std::string chinese =
        "\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4";  // 4 CJK characters
    // A hundred repetitions give 1200 bytes of multi-byte text in each of the two notice elements.
    std::string notices;
    for (int i = 0; i < 100; ++i) {
        notices += chinese;
    }
    const std::string elements = "<scontent>" + notices + "</scontent><tcontent>" + notices +
                                 "</tcontent><content>" + notice + "</content>";
    const std::string levels = "<patch version=\"12\"/><ovix>7</ovix>";
    const std::string tail = "</upcontrol>";
    // The two limit cases size the filler so the whole text is exactly kControlFileSizeLimit, or
    // one byte more: 11 is the length of "<upcontrol>" and 19 the length of "<content>" plus
    // "</content>". The file at the limit still reads but is not recorded, because writing the new
    // number grows it; the file one byte over is refused outright.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        bool recorded = true;  // a rewrite that would pass the limit is not made
    } cases[] = {
        {"levels after the notices", "<upcontrol>" + elements + levels + tail, true},
        {"root's end far out", "<upcontrol>" + levels + elements + tail, true},
        {"exactly at the limit",
         "<upcontrol>" + levels + "<content>" +
             std::string(kControlFileSizeLimit - 11 - levels.size() - 19 - tail.size(), 'x') +
             "</content>" + tail,
         true, false},
        {"one byte over the limit",
         "<upcontrol>" + levels + "<content>" +
             std::string(kControlFileSizeLimit + 1 - 11 - levels.size() - 19 - tail.size(), 'x') +
             "</content>" + tail,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks that each case exceeds 1000 bytes, so the notices really push the levels or the
        // root's end deep into the file.
        ASSERT_GT(c.text.size(), 1000u);
        Write(c.text);
        int patch = -2;
        int launcher = 0;
        EXPECT_EQ(ReadControlFile(file_, patch, launcher), c.ok);
        // A refused file must leave the failure values: patch level -2 and launcher version 0.
        EXPECT_EQ(patch, c.ok ? 12 : -2);
        EXPECT_EQ(launcher, c.ok ? 7 : 0);
        // The recorder is called on every case, including refused ones, whose bytes must then stay
        // unchanged.
        RecordLauncherVersion(file_, 8);
        if (c.recorded) {
            EXPECT_TRUE(ReadControlFile(file_, patch, launcher));
            EXPECT_EQ(launcher, 8) << "recorded, so the next run does not fetch it again";
        } else {
            EXPECT_EQ(Read(), c.text) << "not rewritten";
        }
    }
}

TEST_F(ControlFileTest, RecordingBlanksTheOldNumberAndInsertsTheNewOne) {
    Write(kLocalFile);
    // The recorder blanks the old digits with spaces and inserts the new number before the closing
    // tag. So "7" becomes " 8", and then " 8" becomes "  10", and the file grows by the new
    // number's length each time.
    RecordLauncherVersion(file_, 8);
    EXPECT_EQ(Read(),
              "<upcontrol>\r\n  <patch version=\"12\"/>\r\n  <ovix> 8</ovix>\r\n</upcontrol>\r\n");
    RecordLauncherVersion(file_, 10);
    EXPECT_EQ(Read(),
              "<upcontrol>\r\n  <patch version=\"12\"/>\r\n  <ovix>  10</ovix>\r\n"
              "</upcontrol>\r\n");
    int patch = -2;
    int launcher = 0;
    EXPECT_TRUE(ReadControlFile(file_, patch, launcher));
    EXPECT_EQ(patch, 12);
    EXPECT_EQ(launcher, 10);
}

TEST_F(ControlFileTest, RecordingAddsTheElementBeforeTheRootsEnd) {
    // With no ovix element, the recorder adds one, padded as " 9 ", on its own CRLF line just
    // before the root's end tag.
    Write("<upcontrol>\r\n  <patch version=\"12\"/>\r\n</upcontrol>\r\n");
    RecordLauncherVersion(file_, 9);
    EXPECT_EQ(Read(),
              "<upcontrol>\r\n  <patch version=\"12\"/>\r\n<ovix> 9 </ovix>\r\n</upcontrol>\r\n");
}

TEST_F(ControlFileTest, RecordingLeavesOtherFilesAlone) {
    const char* untouched[] = {
        "<upcontrol>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n",              // no patch element
        "\r\n<upcontrol><patch version=\"1\"/><ovix>7</ovix></upcontrol>",  // blank line first
        "<upcontrol><patch version=\"1\"/>",  // neither ovix nor the root's end
        // The blanks would fall on the patch element, whose level would then be lost (found
        // by fuzzing).
        "<upcontrol><ovix>7<patch version=\"13\"/></ovix></upcontrol>",
    };
    for (const char* text : untouched) {
        SCOPED_TRACE(text);
        Write(text);
        ::chmod(file_.c_str(), 0640);
        RecordLauncherVersion(file_, 8);
        EXPECT_EQ(Read(), text);
    }
    // Recording after the file has been removed must not create it.
    fs::remove(file_);
    RecordLauncherVersion(file_, 8);
    EXPECT_FALSE(fs::exists(file_)) << "a missing file is not created";
}

// A rewrite keeps every byte around the edited element, and the file keeps its mode.
TEST_F(ControlFileTest, RecordingKeepsTheWholeFileAndItsMode) {
    const std::string beyond(3000, 'n');
    // The 3000 bytes after the root's end must survive the rewrite unchanged.
    Write(kLocalFile + beyond);
    ::chmod(file_.c_str(), 0640);
    RecordLauncherVersion(file_, 8);
    EXPECT_EQ(Read(),
              "<upcontrol>\r\n  <patch version=\"12\"/>\r\n  <ovix> 8</ovix>\r\n</upcontrol>\r\n" +
                  beyond);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Only the permission bits are compared: the 0640 set before the rewrite must remain.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one entry in the directory means no temporary file is left beside the control file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

// ParseDecimal skips leading whitespace and takes one optional sign directly before the digits. It
// stops at the first non-digit, gives 0 when no digit follows the sign, and clamps overflow to
// 2147483647 or -2147483648.
TEST(DecimalText, ReadsLikeTheCLibrary) {
    EXPECT_EQ(ParseDecimal("12"), 12);
    EXPECT_EQ(ParseDecimal(" \t\r\n+7x"), 7);
    EXPECT_EQ(ParseDecimal("-3"), -3);
    EXPECT_EQ(ParseDecimal("x1"), 0);
    EXPECT_EQ(ParseDecimal(""), 0);
    EXPECT_EQ(ParseDecimal("- 1"), 0);
    EXPECT_EQ(ParseDecimal("99999999999999999999"), 2147483647);
    EXPECT_EQ(ParseDecimal("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace ovix::tagreader
