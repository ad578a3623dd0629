// The installation as the update window drives it: preparation, notice, RUN, progress and
// the hand-over to the programs, over real packages in a temporary program folder.
#include "launcher/core/UpdateInstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include "common/tagreader/ControlFile.h"

#include "launcher/tests/PackageFixture.h"
#include "platform/sys/OemCodePage.h"

namespace ovix::launcher {
namespace {

using namespace test;

// CRLF line ends. The content text is what the notice must show.
const std::string kControl =
    "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <content>new calls</content>\r\n"
    "</upcontrol>\r\n";

// A program folder and the installation over it, with starts and window calls recorded.
struct CInstallRig {
    // Members are built in declaration order, so the folder and the recorder exist before the
    // starter and the installation that take them. The starter's bound is 0.
    CProgramFolder programs;
    CStartRecorder recorder;
    CProgramStarter starter{programs.Path(), recorder.Function(), 0};
    CRecordingView view;
    CUpdateInstall install{programs.Path(), starter, platform::kCodePageDefault, view};
};

// One shape of package and everything expected before and after RUN.
struct InstallCase {
    const char* what;
    std::vector<PackageEntry> entries;  // empty: the package is not a zip archive
    std::vector<std::pair<std::string, std::string>> filesAfter;  // relative path, contents
    std::vector<std::string> absentAfter;
    // The sum of the declared sizes of the entries counted at preparation.
    uint64_t bytesTotal;
    uint64_t bytesDone;
    std::optional<int> lastPosition;  // nullopt: the bar was never set
    std::string notice;
};

// Case 1: root.txt (2) and a.txt (4) are counted, so the total is 6. Only a.txt is written, so
// done is 4 and the bar stops at 4*100/6, which truncates to 66. Case 2: the control file counts
// in both totals, so the bar ends at 100. With zero total bytes the bar is never set.
TEST(UpdateInstallTest, PackagesOfEveryShapeInstallAndHandOver) {
    const std::vector<InstallCase> cases = {
        {"a file at the root is counted but not written",
         {Folder("pkg/"), File("pkg/a.txt", "aaaa"), File("root.txt", "rr")},
         {{"a.txt", "aaaa"}},
         {"root.txt", "pkg/a.txt"},
         6,
         4,
         66,
         ""},
        {"the control file is copied for the notice, uncounted, and installed: the bar ends full",
         {File("pkg/b.bin", std::string(3000, 'b')), File("pkg/ConUpdate.cfg", kControl)},
         {{"b.bin", std::string(3000, 'b')}, {"conupdate.cfg", kControl}},
         {"ConUpdate.cfg", "conupdateshow.cfg"},
         3000 + kControl.size(),
         3000 + kControl.size(),
         100,
         "new calls"},
        {"a folder entry keeps its top-level folder, a file entry loses it",
         {Folder("pkg/"), File("pkg/sub/a.dll", "dll")},
         {{"sub/a.dll", "dll"}},
         {"pkg/sub"},
         3,
         3,
         100,
         ""},
        {"only folders and empty files: the bar is never set",
         {Folder("pkg/"), Folder("pkg/x/"), File("pkg/empty", "")},
         {{"empty", ""}},
         {},
         0,
         0,
         std::nullopt,
         ""},
        {"not a zip archive: nothing written, the package still goes",
         {},
         {},
         {"conupdate.cfg"},
         0,
         0,
         std::nullopt,
         ""},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.what);
        CInstallRig rig;
        // References to the rig's members, named in declaration order.
        auto& [programs, recorder, starter, view, install] = rig;
        const std::string package = programs.Path() + "/Download/update.ovix";
        if (c.entries.empty()) {
            // Bytes that are no valid zip archive. The run must still delete the package and hand
            // over.
            WriteFile(package, "PK\x05\x06 this is no archive");
        } else {
            WritePackage(package, c.entries);
        }
        // The notice copy is read and deleted by ShowNotice. Before Run, neither a start nor a
        // progress step may happen.
        install.PrepareInstall();
        install.ShowNotice();
        EXPECT_FALSE(programs.Has("conupdateshow.cfg")) << "read once and deleted";
        EXPECT_EQ(view.notice, c.notice);
        EXPECT_EQ(install.BytesTotal(), c.bytesTotal);
        EXPECT_TRUE(recorder.calls.empty()) << "nothing starts before RUN";
        EXPECT_TRUE(view.positions.empty()) << "the bar stays still before RUN";

        install.Run();
        for (const auto& [relative, contents] : c.filesAfter) {
            EXPECT_EQ(ReadFile(programs.Path() + "/" + relative), contents) << relative;
        }
        for (const std::string& relative : c.absentAfter) {
            EXPECT_FALSE(programs.Has(relative)) << relative;
        }
        EXPECT_EQ(install.BytesDone(), c.bytesDone);
        // nullopt when the bar never moved, otherwise its last position.
        EXPECT_EQ(view.positions.empty() ? std::nullopt : std::optional(view.positions.back()),
                  c.lastPosition);
        EXPECT_TRUE(view.runDisabled && view.hidden && view.ended && install.Ended());
        EXPECT_FALSE(programs.Has("Download/update.ovix")) << "the package is deleted";
        EXPECT_EQ(recorder.calls, (std::vector<StartCall>{
                                      {"Ovixmain", programs.Path(), platform::ShowCommand::kShow},
                                      {"Pullpatch", "", platform::ShowCommand::kHide}}));
    }
}

// The entry time is built with mktime from a local broken-down time, with tm_isdst -1 so mktime
// decides daylight saving. An equal st_mtime therefore shows the DOS time was read as local time.
// tm_mon is zero-based.
TEST(UpdateInstallTest, ReplacedFileTakesTheEntryTimeAsLocalTimeAndKeepsItsMode) {
    CInstallRig rig;
    const CProgramFolder& programs = rig.programs;
    WriteFile(programs.Path() + "/Ovixmain", "old program");
    ASSERT_EQ(::chmod((programs.Path() + "/Ovixmain").c_str(), 0750), 0);
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    const std::time_t entryTime = std::mktime(&local);
    WritePackage(programs.Path() + "/Download/update.ovix",
                 {DosFile("pkg/Ovixmain", "new program", entryTime), DosFile("pkg/new.dat", "n")});
    rig.install.PrepareInstall();
    rig.install.Run();
    struct stat info {};
    ASSERT_EQ(::stat((programs.Path() + "/Ovixmain").c_str(), &info), 0);
    EXPECT_EQ(ReadFile(programs.Path() + "/Ovixmain"), "new program");
    EXPECT_EQ(info.st_mtime, entryTime);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "an entry without a mode keeps the file's";
    ASSERT_EQ(::stat((programs.Path() + "/new.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file without a mode";
}

// RUN takes the level from the package and keeps the installed launcher version (the
// launcher is no part of a package); what holds the control file back is said in update.log
// and in the notice box, and so is a package that cannot be read any more.
TEST(UpdateInstallTest, TheLevelIsInstalledTheLauncherVersionKeptAndAHoldBackSaid) {
    // The package carries level 13 and launcher 8, the installed file level 12 and launcher 7.
    // After RUN the launcher value must still be 7.
    const std::string control =
        "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <ovix>8</ovix>\r\n</upcontrol>\r\n";
    const struct {
        const char* what;
        std::vector<PackageEntry> entries;  // empty: no zip archive at all
        int level;
        const char* said;  // in the log line and the notice; nullptr: nothing said
    } cases[] = {
        {"complete", {File("pkg/a.txt", "a"), File("pkg/conupdate.cfg", control)}, 13, nullptr},
        {"a refused link",
         {File("pkg/a.txt", "a"), Link("pkg/evil", "/etc/passwd"),
          File("pkg/conupdate.cfg", control)},
         12,
         "pkg/evil"},
        {"rewritten in place after the check", {}, 12, "(unreadable)"},
    };
    // update.log goes to the folder named by OVIX_CONFIG_DIR, here a settings folder beside the
    // program folder. The variable is unset after RUN so it does not reach later tests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CInstallRig rig;
        const std::string settings = rig.programs.Path() + "/../settings";
        std::filesystem::create_directories(settings);
        ::setenv("OVIX_CONFIG_DIR", settings.c_str(), 1);
        WriteFile(
            rig.programs.Path() + "/conupdate.cfg",
            "<upcontrol>\r\n  <patch version=\"12\"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n");
        const std::string package = rig.programs.Path() + "/Download/update.ovix";
        // Larger than what the reader takes in at opening, so a rewrite is seen.
        std::mt19937 random(3);
        std::string big(300000, '\0');
        for (char& byte : big) {
            byte = static_cast<char>(random());
        }
        WritePackage(package, c.entries.empty()
                                  ? std::vector<PackageEntry>{File("pkg/a.txt", "a"),
                                                              File("pkg/big.bin", big),
                                                              File("pkg/conupdate.cfg", control)}
                                  : c.entries);
        rig.install.PrepareInstall();
        if (c.entries.empty()) {
            // The same file is truncated and rewritten, so a descriptor opened at preparation
            // reads the new bytes. This differs from the rename in the extractor test, where the
            // open file kept its contents.
            WriteFile(package, std::string(ReadFile(package).size(), 'x'));  // rewritten in place
        }
        rig.install.Run();
        ::unsetenv("OVIX_CONFIG_DIR");
        int level = 0;
        int launcher = 0;
        // Reads the level and the launcher value from the installed control file.
        tagreader::ReadControlFile(rig.programs.Path() + "/conupdate.cfg", level, launcher);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(launcher, 7);
        const std::string log = ReadFile(settings + "/update.log");
        if (c.said == nullptr) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(rig.view.notice, "");
        } else {
            // Exactly one log line, naming what held the control file back.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
            EXPECT_NE(rig.view.notice.find(c.said), std::string::npos) << rig.view.notice;
        }
        EXPECT_TRUE(rig.install.Ended());
    }
}

// Download exists but holds no package, so preparation alone starts both programs, ends the window
// and counts nothing.
TEST(UpdateInstallTest, PackageGoneAtPreparationStartsTheProgramsAndEndsTheWindow) {
    CInstallRig rig;
    auto& [programs, recorder, starter, view, install] = rig;
    programs.MakeFolder("Download");
    install.PrepareInstall();
    EXPECT_TRUE(install.Ended() && view.ended && view.hidden);
    EXPECT_EQ(recorder.Count("Ovixmain"), 1);
    EXPECT_EQ(recorder.Count("Pullpatch"), 1);
    EXPECT_EQ(install.BytesTotal(), 0u);
}

TEST(UpdateInstallTest, APackageThatIsNoRegularFileIsNeverOpenedForReading) {
    CInstallRig rig;
    auto& [programs, recorder, starter, view, install] = rig;
    programs.MakeFolder("Download");
    const std::string package = programs.Path() + "/Download/update.ovix";
    ASSERT_EQ(::mkfifo(package.c_str(), 0600), 0);
    install.PrepareInstall();  // opening the pipe for reading would wait for a writer forever
    EXPECT_TRUE(install.Ended() && view.ended);
    EXPECT_EQ(recorder.Count("Ovixmain"), 1);
}

// Declared sizes far beyond any disk: the check is made against the real free space of the
// program folder's file system, before anything is written.
TEST(UpdateInstallTest, SizesBeyondTheFreeSpaceWriteNothingAndKeepThePackage) {
    // Each huge entry declares 0xFFFFFF00 bytes, which fits the 32-bit size field. count is
    // freeBytes divided by that, plus 2, so the sum passes the free space even after the division
    // truncates. With about 10 GiB free: 2 + 2 = 4 entries, nearly 16 GiB declared. RUN must
    // refuse before writing, keep the package and the window, and start nothing.
    CInstallRig rig;
    auto& [programs, recorder, starter, view, install] = rig;
    const std::string package = programs.Path() + "/Download/update.ovix";
    WriteFile(programs.Path() + "/conupdate.cfg", "old");
    std::vector<PackageEntry> entries = {File("pkg/conupdate.cfg", kControl)};
    const uint64_t freeBytes = FreeBytes(programs.Path());
    const int count = static_cast<int>(freeBytes / 0xFFFFFF00ULL) + 2;
    for (int i = 0; i < count; ++i) {
        entries.push_back(File("pkg/huge" + std::to_string(i) + ".bin", "h"));
    }
    WritePackage(package, entries);
    for (int i = 0; i < count; ++i) {
        DeclareSize(package, "pkg/huge" + std::to_string(i) + ".bin", 0xFFFFFF00U);
    }
    install.PrepareInstall();
    EXPECT_GT(install.BytesTotal(), freeBytes);
    install.Run();
    EXPECT_NE(view.notice.find("Not enough disk space: nothing was installed."), std::string::npos)
        << view.notice;
    EXPECT_TRUE(view.runDisabled);
    EXPECT_FALSE(install.Ended() || view.ended) << "the window stays with its message";
    EXPECT_TRUE(view.positions.empty());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(ReadFile(programs.Path() + "/conupdate.cfg"), "old");
    EXPECT_FALSE(programs.Has("huge0.bin"));
    EXPECT_TRUE(programs.Has("Download/update.ovix")) << "the package is kept";
}

// The total, 3 * 0xFFFFFFF0, passes 2^32. Each step adds one third of it: 33, then 66, then 100.
// The fourth step would reach 4/3 of the total, but the position stays at 100 while BytesDone
// keeps counting past the total.
TEST(UpdateInstallTest, ProgressIsDefinedPastInt32AndNeverAboveFull) {
    CInstallRig rig;
    auto& [programs, recorder, starter, view, install] = rig;
    const std::string package = programs.Path() + "/Download/update.ovix";
    WritePackage(package, {File("pkg/a.bin", "a"), File("pkg/b.bin", "b"), File("pkg/c.bin", "c")});
    for (const char* name : {"pkg/a.bin", "pkg/b.bin", "pkg/c.bin"}) {
        DeclareSize(package, name, 0xFFFFFFF0U);  // three of these pass 2^32 together
    }
    install.PrepareInstall();
    ASSERT_EQ(install.BytesTotal(), 3 * 0xFFFFFFF0ULL);
    for (int i = 0; i < 4; ++i) {
        install.HandleProgress(0xFFFFFFF0U);
    }
    EXPECT_EQ(view.positions, (std::vector<int>{33, 66, 100, 100}));
    EXPECT_EQ(install.BytesDone(), 4 * 0xFFFFFFF0ULL);
}

}  // namespace
}  // namespace ovix::launcher
