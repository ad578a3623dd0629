// The file and program services in a folder whose name no narrow code page holds (Chinese,
// Japanese, a space): the names must reach the system as UTF-8 on Linux and as UTF-16 on
// Windows, never through the ANSI code page. The same cases run on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/ExecutableKind.h"
#include "platform/sys/FileWrite.h"
#include "platform/sys/ProcessHandle.h"
#include "platform/sys/ProfileFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/ProgramStart.h"
#include "platform/sys/ProgramSuffix.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/sys/SettingsFolder.h"
#include "platform/sys/Utf8Path.h"

namespace ovix::platform {
namespace {

namespace fs = std::filesystem;

// Opens through PathFromUtf8 so the UTF-8 name reaches the system unconverted; a missing file
// reads as an empty string.
std::string ReadWhole(const std::string& file) {
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops each '\n', and a last line without one is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ForeignFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        // The random suffix keeps runs that happen at the same time, or left over from earlier,
        // from sharing a folder.
        const std::string name = "ovix-程序 テスト-" + std::to_string(seed());
        folder_ = Utf8FromPath(fs::temp_directory_path() / PathFromUtf8(name));
        // create_directories returns false when the folder already exists, so a name collision
        // fails the test here.
        ASSERT_TRUE(fs::create_directories(PathFromUtf8(folder_)));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(PathFromUtf8(folder_), ignored);
    }

    std::string In(const std::string& name) const {
        // Joins the names as paths rather than strings, so the platform's separator is used, and
        // converts the result back to UTF-8.
        return Utf8FromPath(PathFromUtf8(folder_) / PathFromUtf8(name));
    }

    // The probe program copied into the folder, so that it runs from there.
    std::string CopyProbe() const {
        const std::string probe = "sys_probe" + std::string(kProgramSuffix);
        const std::string copy = In("探针" + std::string(kProgramSuffix));
        // The probe program is taken from beside the test program, in ProgramFolder().
        fs::copy_file(PathFromUtf8(ProgramFolder()) / PathFromUtf8(probe), PathFromUtf8(copy));
        // Owner read, write and execute are added so the copy can be run.
        fs::permissions(PathFromUtf8(copy), fs::perms::owner_all, fs::perm_options::add);
        return copy;
    }

    std::string folder_;
};

TEST_F(ForeignFolderTest, FilesAreWrittenReplacedAndReadUnderTheirOwnNames) {
    const std::string settings = In("设定.ini");
    // The section and key are matched case-insensitively below, so "update"/"URL" finds this
    // value.
    ASSERT_TRUE(WriteProfileString(settings, "Update", "url", "http://127.0.0.1/升级/"));
    ASSERT_TRUE(WriteProfileString(settings, "Update", "level", "12"));
    EXPECT_EQ(GetProfileString(settings, "update", "URL", ""), "http://127.0.0.1/升级/");
    EXPECT_EQ(GetProfileInt(settings, "Update", "level", 0), 12);
    EXPECT_TRUE(DeleteProfileSection(settings, "Update"));
    // Once the section is deleted, the default comes back.
    EXPECT_EQ(GetProfileString(settings, "Update", "url", "gone"), "gone");

    const std::string control = In("conupdate.cfg");
    ASSERT_TRUE(ReplaceFileContents(control, "first", 0644));
    ASSERT_TRUE(ReplaceFileContents(control, "second, longer", 0644));
    EXPECT_EQ(ReadWhole(control), "second, longer");
    EXPECT_NE(FileModeOr(control, 0600) & 0200, 0u);  // still writable by its owner

    const std::string log = In("更新.log");
    ASSERT_TRUE(AppendLine(log, "one", 1 << 20));
    ASSERT_TRUE(AppendLine(log, "two", 1 << 20));
    EXPECT_EQ(ReadWhole(log), "one\ntwo\n");
    // The limit of 4 bytes is below the file's 8 bytes ("one\ntwo\n"), so the file moves to
    // 更新.log.old before "three" is written.
    ASSERT_TRUE(AppendLine(log, "three", 4));  // past its size: the old lines move aside
    EXPECT_EQ(ReadWhole(log), "three\n");
    EXPECT_EQ(ReadWhole(In("更新.log.old")), "one\ntwo\n");

    // Nothing was created under a mangled name beside the right ones.
    std::vector<std::string> names;
    // Listing the folder catches a file created under a misconverted name, which the exact-name
    // checks above would miss.
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(folder_))) {
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    // The expected names are in byte-wise UTF-8 order, so the ASCII name comes first.
    EXPECT_EQ(names,
              (std::vector<std::string>{"conupdate.cfg", "更新.log", "更新.log.old", "设定.ini"}));
}

TEST_F(ForeignFolderTest, SettingsFolderNamedByTheEnvironmentIsMade) {
    const std::string chosen = In("配置");
#ifdef _WIN32
    // On Windows the variable is set through the wide call so the non-ASCII path survives.
    ASSERT_EQ(_wputenv_s(L"OVIX_CONFIG_DIR", PathFromUtf8(chosen).c_str()), 0);
#else
    ASSERT_EQ(::setenv("OVIX_CONFIG_DIR", chosen.c_str(), 1), 0);
#endif
    // Unlike ChosenSettingsFolder, SettingsFolder is expected to create the folder as well.
    EXPECT_EQ(SettingsFolder(), chosen);
    EXPECT_TRUE(fs::is_directory(PathFromUtf8(chosen)));
}

TEST_F(ForeignFolderTest, AProgramStartedFromTheFolderKnowsItsFolderAndArguments) {
    const std::string probe = CopyProbe();
    EXPECT_TRUE(IsNativeExecutable(probe));
    // A file that starts with "MZ" but has no valid headers must not count as a program.
    ASSERT_TRUE(ReplaceFileContents(In("text.exe"), "MZ but not a program", 0755));
    EXPECT_FALSE(IsNativeExecutable(In("text.exe")));

    // The arguments cover quoting cases: a space, embedded quotes, a trailing backslash and an
    // empty string, each of which must arrive unchanged.
    const std::vector<std::string> arguments = {"plain", "with space", "say \"hi\"", "trailing\\",
                                                ""};
    CProcessHandle process;
    ASSERT_TRUE(StartProgramWithArguments(probe, folder_, ShowCommand::kHide, &process, arguments));
    // Exit code 7 shows that the probe wrote its report.
    ASSERT_EQ(process.Wait(60000), WaitResult::kExited);
    EXPECT_EQ(process.ExitCode(), 7);

    const std::vector<std::string> lines = Lines(ReadWhole(In("probe.txt")));
    // Three header lines come before the arguments: the probe's folder, the show command and its
    // working folder.
    ASSERT_EQ(lines.size(), 3 + arguments.size());
    EXPECT_EQ(PathFromUtf8(lines[0]), PathFromUtf8(folder_));
    // kHide is expected to reach the probe as "0".
    EXPECT_EQ(lines[1], "0");
    // fs::equivalent compares the working folder by identity, since its spelling may differ from
    // folder_.
    EXPECT_EQ(fs::equivalent(PathFromUtf8(lines[2]), PathFromUtf8(folder_)), true);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), arguments);
}

TEST_F(ForeignFolderTest, AProgramThatWillNotEndIsKilled) {
    const std::string probe = CopyProbe();
    CProcessHandle process;
    ASSERT_TRUE(StartProgramWithArguments(probe, "", ShowCommand::kHide, &process, {"--wait"}));
    EXPECT_TRUE(process.IsValid());
    // 100 ms is far shorter than the probe's one-minute wait, so the wait must time out.
    EXPECT_EQ(process.Wait(100), WaitResult::kTimedOut);
    ASSERT_TRUE(process.Kill());
    ASSERT_EQ(process.Wait(30000), WaitResult::kExited);
    EXPECT_NE(process.ExitCode(), 0);
    // Once Wait has collected the exit, Kill returns false.
    EXPECT_FALSE(process.Kill());  // already waited for
}

TEST_F(ForeignFolderTest, AMissingProgramIsNotStarted) {
    CProcessHandle process;
    // A missing file must fail the start and leave the handle empty.
    EXPECT_FALSE(
        StartProgram(In("缺少" + std::string(kProgramSuffix)), "", ShowCommand::kShow, &process));
    EXPECT_FALSE(process.IsValid());
}

}  // namespace
}  // namespace ovix::platform
