// The installation as the update window drives it: preparation, notice, RUN, progress and
// the hand-over to the programs, over real packages in a temporary program folder.
#include "launcher/core/UpdateInstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "launcher/tests/PackageFixture.h"
#include "platform/sys/OemCodePage.h"

namespace ovix::launcher {
namespace {

using namespace test;

const std::string kControl =
    "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <content>new calls</content>\r\n"
    "</upcontrol>\r\n";

// A program folder and the installation over it, with starts and window calls recorded.
struct CInstallRig {
    CProgramFolder programs;
    CStartRecorder recorder;
    CProgramStarter starter{programs.Path(), recorder.Function(), 0};
    CRecordingView view;
    CUpdateInstall install{programs.Path(), starter, platform::kCodePageDefault, view};
};

struct InstallCase {
    const char* what;
    std::vector<PackageEntry> entries;  // empty: the package is not a zip archive
    std::vector<std::pair<std::string, std::string>> filesAfter;  // relative path, contents
    std::vector<std::string> absentAfter;
    uint32_t bytesTotal;
    uint32_t bytesDone;
    std::optional<int> lastPosition;  // nullopt: the bar was never set
    std::string notice;
};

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
        {"the control file is copied for the notice and installed: the bar ends full",
         {File("pkg/b.bin", std::string(3000, 'b')), File("pkg/ConUpdate.cfg", kControl)},
         {{"b.bin", std::string(3000, 'b')}, {"conupdate.cfg", kControl}},
         {"ConUpdate.cfg", "conupdateshow.cfg"},
         static_cast<uint32_t>(3000 + kControl.size()),
         static_cast<uint32_t>(3000 + 2 * kControl.size()),
         100 + static_cast<int>(kControl.size() * 100 / (3000 + kControl.size())),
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
        auto& [programs, recorder, starter, view, install] = rig;
        const std::string package = programs.Path() + "/Download/update.ovix";
        if (c.entries.empty()) {
            WriteFile(package, "PK\x05\x06 this is no archive");
        } else {
            WritePackage(package, c.entries);
        }
        install.PrepareInstall();
        install.ShowNotice();
        EXPECT_FALSE(programs.Has("conupdateshow.cfg")) << "read once and deleted";
        EXPECT_EQ(view.notice, c.notice);
        EXPECT_EQ(install.BytesTotal(), c.bytesTotal);
        EXPECT_TRUE(recorder.calls.empty()) << "nothing starts before RUN";

        install.Run();
        for (const auto& [relative, contents] : c.filesAfter) {
            EXPECT_EQ(ReadFile(programs.Path() + "/" + relative), contents) << relative;
        }
        for (const std::string& relative : c.absentAfter) {
            EXPECT_FALSE(programs.Has(relative)) << relative;
        }
        EXPECT_EQ(install.BytesDone(), c.bytesDone);
        EXPECT_EQ(view.positions.empty() ? std::nullopt : std::optional(view.positions.back()),
                  c.lastPosition);
        EXPECT_TRUE(view.runDisabled && view.hidden && view.ended && install.Ended());
        EXPECT_FALSE(programs.Has("Download/update.ovix")) << "the package is deleted";
        EXPECT_EQ(recorder.calls, (std::vector<StartCall>{
                                      {"Ovixmain", programs.Path(), platform::ShowCommand::kShow},
                                      {"Pullpatch", "", platform::ShowCommand::kHide}}));
    }
}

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

}  // namespace
}  // namespace ovix::launcher
