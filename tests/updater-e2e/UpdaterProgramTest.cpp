// Whole runs of the updater program that need no update server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/updater-e2e/LocalListener.h"
#include "tests/updater-e2e/UpdaterSandbox.h"

namespace ovix::updater::e2e {
namespace {

namespace fs = std::filesystem;

// The update URL is the listener's port on 127.0.0.1.
std::string UrlOf(const CLocalListener& listener) {
    return "http://127.0.0.1:" + std::to_string(listener.Port());
}

// A probe holding "DownMutex" plays the first updater; the second must end with 0 (not the 18
// other runs end with), make no connection and create no Download folder.
TEST(UpdaterProgram, SecondInstanceEndsAtOnceWithoutTouchingAnything) {
    CUpdaterSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    CLocalListener server;
    // `first` must stay alive to the end: HoldMutex's process holds the mutex only until it is
    // dropped, and the last check expects the mutex still there.
    auto first = sandbox.HoldMutex("DownMutex");
    ASSERT_TRUE(first);
    auto second = sandbox.StartUpdater(UrlOf(server));
    EXPECT_EQ(second->Wait(kRunTimeout), 0);
    EXPECT_EQ(server.TakeConnections(), 0);
    EXPECT_FALSE(fs::exists(sandbox.ProgramFolder() + "/Download"));
    EXPECT_TRUE(sandbox.MutexExists("DownMutex")) << "the first instance keeps its mutex";
}

// A folder the system's package manager installed is left to it: one line, no connection,
// nothing changed.
TEST(UpdaterProgram, PackageManagedFolderIsLeftAlone) {
    CUpdaterSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    CLocalListener server;
    WriteFile(sandbox.ProgramFolder() + "/package-managed", "apt\n");
    // The control file is written so the test can show afterwards that it is unchanged byte for
    // byte.
    WriteFile(sandbox.LocalControl(), ControlFile(12, 7));
    const std::string errors = sandbox.Root() + "/errors.txt";
    auto updater = sandbox.StartUpdater(UrlOf(server), errors);
    // The same single line must appear both on stderr (the errors file) and in the update log
    // below the sandbox's config folder.
    EXPECT_EQ(updater->Wait(kRunTimeout), 18);
    const std::string line =
        "Pullpatch: this installation is updated by the system's package manager; nothing was "
        "changed\n";
    EXPECT_EQ(ReadFile(errors), line);
    const std::string log = ReadFile(sandbox.Root() + "/config/update.log");
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(server.TakeConnections(), 0);
    EXPECT_EQ(ReadFile(sandbox.LocalControl()), ControlFile(12, 7));
    EXPECT_FALSE(fs::exists(sandbox.ProgramFolder() + "/Download"));
    EXPECT_FALSE(sandbox.MutexExists("DownMutex"));
}

TEST(UpdaterProgram, PendingPackageMeansNoConnectionAndExitCode18) {
    // Runs once with QT_QPA_PLATFORM=offscreen set and once without, since a waiting package must
    // be handled the same way in both.
    for (bool display : {false, true}) {
        SCOPED_TRACE(display ? "with a display" : "without a display");
        CUpdaterSandbox sandbox;
        ASSERT_TRUE(sandbox.Ready());
        CLocalListener server;
        // A waiting package plus a leftover ".down" file: the updater must neither connect nor
        // touch either file, and must release DownMutex when it ends.
        fs::create_directory(sandbox.ProgramFolder() + "/Download");
        WriteFile(sandbox.PackagePath(), "waiting package");
        WriteFile(sandbox.PackagePath() + ".down", "left over");
        auto updater = sandbox.StartUpdater(UrlOf(server), {}, display);
        EXPECT_EQ(updater->Wait(kRunTimeout), 18);
        EXPECT_EQ(server.TakeConnections(), 0);
        EXPECT_EQ(ReadFile(sandbox.PackagePath()), "waiting package");
        EXPECT_TRUE(fs::exists(sandbox.PackagePath() + ".down")) << "nothing is touched";
        EXPECT_FALSE(sandbox.MutexExists("DownMutex")) << "released at the end";
    }
}

TEST(UpdaterProgram, NoNetworkEndsWithExitCode18AndNoMessage) {
    CUpdaterSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    WriteFile(sandbox.LocalControl(), ControlFile(12, 7));
    CLocalListener refused;
    // Closing the listener after it took a port leaves an address where the connection is refused,
    // as with no network.
    refused.Close();
    const std::string errors = sandbox.Root() + "/stderr.txt";
    auto updater = sandbox.StartUpdater(UrlOf(refused), errors);
    EXPECT_EQ(updater->Wait(kRunTimeout), 18);
    // A refused connection gives no message at all, unlike the package-managed and refused-runtime
    // runs.
    EXPECT_EQ(ReadFile(errors), "");
    EXPECT_EQ(ReadFile(sandbox.LocalControl()), ControlFile(12, 7));
    // Here the Download folder must exist (is_empty throws otherwise) but stay empty, and
    // conupdateup.cfg must not appear.
    EXPECT_TRUE(fs::is_empty(sandbox.ProgramFolder() + "/Download"));
    EXPECT_FALSE(fs::exists(sandbox.ProgramFolder() + "/conupdateup.cfg"));
}

// Without usable named objects the updater could not see a running launcher: it stops
// before it touches anything, says why, and ends as every run does.
TEST(UpdaterProgram, RefusedRuntimeFolderStopsBeforeAnything) {
    CUpdaterSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    CLocalListener server;
    const std::string runtime = sandbox.Root() + "/runtime";
    const std::string errors = sandbox.Root() + "/stderr.txt";
    ::chmod(runtime.c_str(), 0770);
    auto updater = sandbox.StartUpdater(UrlOf(server), errors);
    EXPECT_EQ(updater->Wait(kRunTimeout), 18);
    EXPECT_EQ(server.TakeConnections(), 0);
    EXPECT_FALSE(fs::exists(sandbox.ProgramFolder() + "/Download"));
    EXPECT_NE(ReadFile(errors).find("refused"), std::string::npos) << ReadFile(errors);

    ::chmod(runtime.c_str(), 0700);
    WriteFile(runtime + "/objects", "not a folder");
    auto again = sandbox.StartUpdater(UrlOf(server), errors);
    EXPECT_EQ(again->Wait(kRunTimeout), 18);
    EXPECT_EQ(server.TakeConnections(), 0);
    EXPECT_FALSE(fs::exists(sandbox.ProgramFolder() + "/Download"));
}

}  // namespace
}  // namespace ovix::updater::e2e
