/*
 * Drives CUpdateProcedure against CFakeEnvironment inside a temporary folder. Each case writes a
 * local control file, serves a server control file and bodies through the fake's served map, runs
 * one update, then checks the fake's journal and the files left on disk. The journal order is the
 * main contract under test: the control file job first, then at most one package job, then the
 * launcher job with its exit looks, mutex hold and release, shortcut and notification. Looping
 * cases call Reset before each pass, because the journal and a downloaded package would otherwise
 * carry into the next pass.
 */
#include "updater/update/UpdateProcedure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/tagreader/ControlFile.h"
#include "updater/update/tests/FakeEnvironment.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater {
namespace {

using testing::CFakeEnvironment;
using testing::ControlFile;
using testing::CTempFolder;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::WriteFile;

class UpdateProcedureTest : public ::testing::Test {
protected:
    // paths_ is built from folder_'s path, so folder_ must stay declared before paths_: members
    // are initialised in declaration order. Each served body is distinct, so a test can tell from
    // the file contents which package was stored.
    UpdateProcedureTest() : paths_(folder_.Path()) {
        env_.served["/patch/v1.ovix"] = "full package";
        env_.served["/patch/v2.ovix"] = "step package";
        env_.served["/patch/Ovix"] = "new launcher";
    }

    // Puts a server control file with the given patch level and launcher version where the
    // procedure fetches it.
    void Serve(int patch, int launcher) {
        env_.served["/patch/conupdate.cfg"] = ControlFile(patch, launcher);
    }
    // Writes the same format to the local control path, as the installed state the run compares
    // against.
    void Install(int patch, int launcher) {
        WriteFile(paths_.localControl, ControlFile(patch, launcher));
    }

    // The default wait allows three looks 1 ms apart. A new procedure is built for every run, so
    // only the disk and env_ carry state from one run to the next.
    void Run(LauncherWait wait = {3, std::chrono::milliseconds(1)}) {
        CUpdateProcedure procedure(folder_.Path(), testing::kServerUrl, env_, wait);
        procedure.RunUpdate();
        downloaded_ = procedure.PackageDownloaded();
    }

    // Forgets what an earlier case left: the journal and the downloaded package.
    void Reset() {
        env_.journal.clear();
        std::filesystem::remove(paths_.package);
    }

    int RecordedLauncher() const {
        // Only the launcher version is returned; the patch level is read and dropped.
        int patch = -2;
        int launcher = 0;
        tagreader::ReadControlFile(paths_.localControl, patch, launcher);
        return launcher;
    }

    CTempFolder folder_;
    UpdatePaths paths_;
    CFakeEnvironment env_;
    bool downloaded_ = false;
};

// The cases show the rule: a rise of exactly one fetches the step package (v2), any other
// difference (a larger rise, a drop, or the extreme pair whose difference does not fit in an int)
// fetches the full package (v1), and equal levels fetch nothing. The launcher version is 7 on both
// sides, so no launcher job appears.
TEST_F(UpdateProcedureTest, PackageFollowsTheDifferenceOfPatchLevels) {
    struct Case {
        int local;
        int server;
        const char* package;  // nullptr: none
    } cases[] = {
        {12, 13, "/patch/v2.ovix"}, {12, 15, "/patch/v1.ovix"},
        {12, 11, "/patch/v1.ovix"}, {12, 12, nullptr},
        {-5, -4, "/patch/v2.ovix"}, {-2147483647 - 1, 2147483647, "/patch/v1.ovix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + " -> " + std::to_string(c.server));
        Reset();
        Install(c.local, 7);
        Serve(c.server, 7);
        Run();
        std::vector<std::string> expected = {"/patch/conupdate.cfg"};
        if (c.package != nullptr) {
            expected.push_back(c.package);
        }
        EXPECT_EQ(env_.Jobs(), expected);
        EXPECT_EQ(downloaded_, c.package != nullptr);
        if (c.package != nullptr) {
            EXPECT_EQ(ReadFile(paths_.package),
                      std::string(c.package) == "/patch/v2.ovix" ? "step package" : "full package");
            // With no launcher step, the notification closes the journal once a package is stored.
            EXPECT_EQ(env_.journal.back(), "notify");
        } else {
            // Without a package the control file job is the only journal entry.
            EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg"));
        }
        // The server control file must be gone in every case, whether or not it led to a download.
        EXPECT_FALSE(std::filesystem::exists(paths_.serverControl)) << "deleted after reading";
    }
}

// A local file holding only the launcher element counts as patch level -2. Against a server level
// of 3 that is a difference of 5, so the full package is fetched, and the launcher job follows
// because 7 differs from 8.
TEST_F(UpdateProcedureTest, LocalFileWithoutPatchElementCountsAsLevelMinusTwo) {
    WriteFile(paths_.localControl, "<upcontrol>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n");
    Serve(3, 8);
    Run();
    EXPECT_EQ(env_.Jobs(),
              (std::vector<std::string>{"/patch/conupdate.cfg", "/patch/v1.ovix", "/patch/Ovix"}));
    // Nothing can be recorded in such a file, so the launcher comes again on the next run.
    EXPECT_EQ(ReadFile(paths_.localControl), "<upcontrol>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n");

    Reset();
    // With launcher 0 on the server, only the package job follows the control file.
    Serve(-1, 0);  // -2 + 1: the step package
    Run();
    EXPECT_EQ(env_.Jobs(), (std::vector<std::string>{"/patch/conupdate.cfg", "/patch/v2.ovix"}));
}

// A server file without a patch element, one that is not a control file at all, or no server file
// all stop the run after the control file job.
TEST_F(UpdateProcedureTest, ServerFileWithoutPatchElementFetchesNothingElse) {
    Install(12, 7);
    for (const char* server : {"<upcontrol><ovix>9</ovix></upcontrol>", "not a control file"}) {
        SCOPED_TRACE(server);
        Reset();
        env_.served["/patch/conupdate.cfg"] = server;
        Run();
        EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg"));
    }
    Reset();
    env_.served.erase("/patch/conupdate.cfg");  // no server file at all
    Run();
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg"));
}

// The table shows the rule: a server version of 0 or one equal to the local version keeps the
// launcher. Any other non-zero version, higher or lower, replaces it and is recorded; a local 0
// counts as another version. Patch levels are equal throughout, so the launcher is the only
// possible second job.
TEST_F(UpdateProcedureTest, LauncherIsReplacedOnlyForAnotherNonZeroVersion) {
    struct Case {
        int local;
        int server;
        bool replaced;
    } cases[] = {{7, 0, false}, {0, 0, false}, {7, 7, false},
                 {7, 8, true},  {7, 6, true},  {0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + " -> " + std::to_string(c.server));
        Reset();
        Install(12, c.local);
        Serve(12, c.server);
        Run();
        const bool fetched = env_.Jobs().size() == 2 && env_.Jobs()[1] == "/patch/Ovix";
        EXPECT_EQ(fetched, c.replaced);
        EXPECT_EQ(RecordedLauncher(), c.replaced ? c.server : c.local);
    }
}

// The new launcher is fetched with nothing held; the replace mutex covers the rename and the
// record only, after one more look for a launcher that started meanwhile.
TEST_F(UpdateProcedureTest, LauncherIsFetchedFirstAndReplacedUnderTheMutex) {
    Install(12, 7);
    Serve(13, 8);
    WriteFile(paths_.launcher, "old launcher");
    // Leftover from an interrupted launcher fetch; leftoversAtJobStart being empty shows it was
    // removed before the jobs started.
    WriteFile(paths_.launcher + ".new.down", "half of something");
    ::chmod(paths_.launcher.c_str(), 0600);
    // The launcher reports running on the first two looks, so the third of three allowed looks
    // finds it gone.
    env_.launcherRunningLooks = 2;
    Run();
    // Trace: three jobs, three exit looks, then hold, one more look under the mutex, release,
    // shortcut, and the package notification last.
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix",
                                          "job /patch/Ovix", "launcher?", "launcher?", "launcher?",
                                          "hold", "launcher?", "release", "shortcut", "notify"));
    EXPECT_FALSE(std::filesystem::exists(paths_.launcher + ".new"));
    EXPECT_TRUE(env_.leftoversAtJobStart.empty()) << "old temporary file deleted first";
    EXPECT_EQ(env_.launcherTemporaryMode, 0u) << "no temporary file before a body arrives";
    EXPECT_EQ(ReadFile(paths_.launcher), "new launcher");
    struct stat st {};
    ASSERT_EQ(::stat(paths_.launcher.c_str(), &st), 0);
    // The new launcher gets mode 0755 regardless of the old file's 0600.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(RecordedLauncher(), 8);
    // The replace mutex must be released when the run ends.
    EXPECT_FALSE(env_.replaceMutexHeld);
}

TEST_F(UpdateProcedureTest, LauncherThatKeepsRunningLeavesEverythingButThePackage) {
    Install(12, 7);
    Serve(13, 8);
    WriteFile(paths_.launcher, "old launcher");
    // Far more running looks than the five allowed, so the wait gives up.
    env_.launcherRunningLooks = 1000;
    Run({5, std::chrono::milliseconds(1)});
    // Exactly five looks and no hold: the launcher step stops before the mutex.
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix", "job /patch/Ovix",
                            "launcher?", "launcher?", "launcher?", "launcher?", "launcher?"));
    EXPECT_EQ(ReadFile(paths_.package), "step package") << "installed at the next start";
    EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
    EXPECT_FALSE(std::filesystem::exists(paths_.launcher + ".new"));
    EXPECT_EQ(RecordedLauncher(), 7);
}

// Without the replace mutex a launcher starting meanwhile could not see the replacement:
// the launcher step ends there, as when the launcher keeps running.
TEST_F(UpdateProcedureTest, ReplaceMutexThatCannotBeHeldLeavesTheLauncherAlone) {
    Install(12, 7);
    Serve(13, 8);
    WriteFile(paths_.launcher, "old launcher");
    // The fake refuses the mutex; the journal still records the attempt as hold and release, but
    // no second look and no shortcut follow.
    env_.replaceMutexAvailable = false;
    Run();
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix",
                                          "job /patch/Ovix", "launcher?", "hold", "release"));
    EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
    EXPECT_EQ(RecordedLauncher(), 7);
}

// Two running looks then a clear one: true after three looks, each preceded by a 20 ms sleep, so
// at least 60 ms pass. Three running looks then use up all three allowed looks, and the result is
// false.
TEST_F(UpdateProcedureTest, WaitForLauncherExitSleepsBeforeEachLook) {
    env_.launcherRunningLooks = 2;
    CUpdateProcedure procedure(folder_.Path(), testing::kServerUrl, env_,
                               {3, std::chrono::milliseconds(20)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(procedure.WaitForLauncherExit());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(env_.journal.size(), 3u);
    env_.launcherRunningLooks = 3;
    EXPECT_FALSE(procedure.WaitForLauncherExit());
}

// A launcher job that failed (not there, a body cut short) records nothing and makes no
// shortcut, so the next run fetches the launcher again; no temporary file stays behind.
TEST_F(UpdateProcedureTest, FailedLauncherJobRecordsNothingAndIsTriedAgain) {
    Install(12, 7);
    // Equal patch levels, so the launcher job is the only job after the control file.
    Serve(12, 8);
    WriteFile(paths_.launcher, "old launcher");
    ::chmod(paths_.launcher.c_str(), 0700);
    for (const char* failure : {"missing", "cut short"}) {
        SCOPED_TRACE(failure);
        Reset();
        env_.served.erase("/patch/Ovix");
        if (std::string(failure) == "cut short") {
            // The fake serves only the first part of the body for this path.
            env_.cutShort["/patch/Ovix"] = "new lau";
        }
        Run();
        EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg", "job /patch/Ovix"));
        EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
        struct stat st {};
        ASSERT_EQ(::stat(paths_.launcher.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "the old file is not touched";
        EXPECT_EQ(RecordedLauncher(), 7);
        EXPECT_FALSE(std::filesystem::exists(paths_.launcher + ".new.down"));
        EXPECT_FALSE(std::filesystem::exists(paths_.launcher + ".new"));
    }
    // Once the launcher is served in full again, the same local state (version 7 recorded) leads
    // to the replacement and version 8 being recorded.
    Reset();
    env_.cutShort.clear();
    env_.served["/patch/Ovix"] = "new launcher";
    Run();
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg", "job /patch/Ovix",
                                          "launcher?", "hold", "launcher?", "release", "shortcut"));
    EXPECT_EQ(ReadFile(paths_.launcher), "new launcher");
    EXPECT_EQ(RecordedLauncher(), 8);
}

// A failed package job leaves out the notification but does not stop the launcher step.
TEST_F(UpdateProcedureTest, FailedPackageJobMeansNoNotificationButTheLauncherStepFollows) {
    Install(12, 7);
    Serve(13, 8);
    env_.served.erase("/patch/v2.ovix");
    Run();
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix", "job /patch/Ovix",
                            "launcher?", "hold", "launcher?", "release", "shortcut"));
    EXPECT_FALSE(downloaded_);
}

// Running out of disk space on any of the three jobs ends the run with "diskfull" as the last
// journal entry; no later job starts.
TEST_F(UpdateProcedureTest, DiskFullShowsTheMessageAndEndsTheRun) {
    Install(12, 7);
    Serve(13, 8);
    struct Case {
        const char* refused;
        std::vector<std::string> journal;
    } cases[] = {
        {"/patch/conupdate.cfg", {"job /patch/conupdate.cfg", "diskfull"}},
        {"/patch/v2.ovix", {"job /patch/conupdate.cfg", "job /patch/v2.ovix", "diskfull"}},
        {"/patch/Ovix",
         {"job /patch/conupdate.cfg", "job /patch/v2.ovix", "job /patch/Ovix", "diskfull"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        Reset();
        // Rewritten each pass so every case starts from level 12 and launcher 7.
        Install(12, 7);
        env_.diskFull = {c.refused};
        Run();
        EXPECT_EQ(env_.journal, c.journal);
    }
}

// A job thread that cannot start ends the run with that job as the last entry: nothing follows,
// not even a disk or slow-server message.
TEST_F(UpdateProcedureTest, JobThreadThatCannotStartEndsTheRunAtOnce) {
    Install(12, 7);
    Serve(13, 8);
    env_.notStarted = {"/patch/v2.ovix"};
    Run();
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix"));

    Reset();
    env_.notStarted = {"/patch/Ovix"};
    Run();
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix", "job /patch/Ovix"));
    // The launcher record keeps 7, since the launcher job never ran.
    EXPECT_EQ(RecordedLauncher(), 7);
}

// A server too slow for any file ends the run there with one line naming the file and the
// server; nothing of the run is installed or recorded.
TEST_F(UpdateProcedureTest, SlowServerEndsTheRunWithOneLine) {
    // Each of the three jobs is stalled in turn; every time, exactly one report is made and it
    // closes the journal.
    for (const char* slow : {"/patch/conupdate.cfg", "/patch/v2.ovix", "/patch/Ovix"}) {
        SCOPED_TRACE(slow);
        Reset();
        Install(12, 7);
        Serve(13, 8);
        WriteFile(paths_.launcher, "old launcher");
        env_.stalled = {slow};
        env_.reports.clear();
        Run();
        ASSERT_EQ(env_.reports.size(), 1u);
        // The report must contain the text "updates.test sent <path> too slowly".
        EXPECT_NE(env_.reports[0].find(std::string("updates.test sent ") + slow + " too slowly"),
                  std::string::npos)
            << env_.reports[0];
        EXPECT_EQ(env_.journal.back(), "report");
        // No hold at all: the replace mutex is never reached.
        EXPECT_EQ(std::count(env_.journal.begin(), env_.journal.end(), "hold"), 0);
        EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
        EXPECT_EQ(RecordedLauncher(), 7);
        EXPECT_FALSE(std::filesystem::exists(paths_.launcher + ".new"));
        // A package fetched before a slow launcher waits for the next start.
        EXPECT_EQ(downloaded_, std::string(slow) == "/patch/Ovix");
    }
}

// Stale ".down" files of the package and server control file must be gone before the first job. A
// rise from 12 to 15 then stores the full package over them.
TEST_F(UpdateProcedureTest, LeftoverTemporaryFilesAreDeletedBeforeTheJobs) {
    Install(12, 7);
    Serve(15, 7);
    std::filesystem::create_directory(paths_.downloadFolder);
    WriteFile(paths_.package + ".down", "stale bytes of an older package");
    WriteFile(paths_.serverControl + ".down", "stale");
    Run();
    EXPECT_TRUE(env_.leftoversAtJobStart.empty());
    EXPECT_EQ(ReadFile(paths_.package), "full package");
}

TEST_F(UpdateProcedureTest, StaleServerFileIsNotTakenForTheServersAnswer) {
    Install(12, 7);
    // A server file left by an earlier run must not be read as this run's answer; it is removed,
    // and with nothing served no package job follows.
    WriteFile(paths_.serverControl, ControlFile(15, 9));  // left by an interrupted run
    Run();  // the server has no control file this time
    EXPECT_THAT(env_.journal, ElementsAre("job /patch/conupdate.cfg"));
    EXPECT_FALSE(std::filesystem::exists(paths_.serverControl));
}

// Only the control file is served, yet the download folder must exist after the run.
TEST_F(UpdateProcedureTest, MissingDownloadFolderIsCreated) {
    Install(12, 7);
    Serve(12, 7);
    Run();
    EXPECT_TRUE(std::filesystem::is_directory(paths_.downloadFolder));
}

}  // namespace
}  // namespace ovix::updater
