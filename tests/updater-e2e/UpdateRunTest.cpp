// Whole update runs: the updater program against nginx on 127.0.0.1, with the stand-in main
// client listening for its message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "common/tagreader/ControlFile.h"
#include "tests/updater-e2e/UpdateServer.h"
#include "tests/updater-e2e/UpdaterSandbox.h"

namespace ovix::updater::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFullPackage = "full package (v1)";
constexpr const char* kStepPackage = "step package (v2)";
constexpr const char* kNewLauncher = "#!/bin/sh\necho new launcher\n";
constexpr const char* kOldLauncher = "#!/bin/sh\necho old launcher\n";
constexpr const char* kReady = "message 3024 0 0";

using Messages = std::vector<std::string>;

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.Ready());
        fs::create_directory(sandbox_.Root() + "/server");
        server_ = std::make_unique<CUpdateServer>(sandbox_.Root() + "/server");
        ASSERT_TRUE(server_->Running());
        server_->Serve("/patch/v1.ovix", kFullPackage);
        server_->Serve("/patch/v2.ovix", kStepPackage);
        server_->Serve("/patch/Ovix", kNewLauncher);
        WriteFile(sandbox_.LauncherPath(), kOldLauncher);
        ::chmod(sandbox_.LauncherPath().c_str(), 0755);
        mainClient_ = sandbox_.StartMainClient(MainClientLog());
        ASSERT_TRUE(mainClient_);
    }

    std::string MainClientLog() const { return sandbox_.Root() + "/ovixmain.log"; }
    void Offer(int patch, int launcher) const {
        server_->Serve("/patch/conupdate.cfg", ControlFile(patch, launcher));
    }
    // One updater run to its end; its exit code.
    int RunUpdater() const {
        auto updater = sandbox_.StartUpdater(server_->Url(), sandbox_.Root() + "/stderr.txt");
        return updater->Wait(kRunTimeout);
    }
    std::vector<std::string> PackageRequests() const {
        std::vector<std::string> packages;
        for (const std::string& path : server_->RequestedPaths()) {
            if (path != "/patch/conupdate.cfg") {
                packages.push_back(path);
            }
        }
        return packages;
    }
    int RecordedLauncherVersion() const {
        int patch = -2;
        int launcher = 0;
        tagreader::ReadControlFile(sandbox_.LocalControl(), patch, launcher);
        return launcher;
    }

    CUpdaterSandbox sandbox_;
    std::unique_ptr<CUpdateServer> server_;
    std::unique_ptr<CChildProcess> mainClient_;
};

TEST_F(UpdateRunTest, PatchLevelsChooseThePackage) {
    struct Case {
        int server;
        const char* package;  // nullptr: none
    } cases[] = {{13, kStepPackage}, {15, kFullPackage}, {11, kFullPackage}, {12, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("local 12, server " + std::to_string(c.server));
        fs::remove(sandbox_.PackagePath());
        const size_t before = server_->RequestedPaths().size();
        WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
        Offer(c.server, 7);
        EXPECT_EQ(RunUpdater(), 18);
        const auto requests = server_->RequestedPaths();
        EXPECT_EQ(requests.size() - before, c.package ? 2u : 1u);
        if (c.package) {
            EXPECT_EQ(ReadFile(sandbox_.PackagePath()), c.package);
            EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{kReady});
        } else {
            EXPECT_FALSE(fs::exists(sandbox_.PackagePath()));
        }
        EXPECT_FALSE(fs::exists(sandbox_.ProgramFolder() + "/conupdateup.cfg"));
        // The log keeps growing; start the next case from an empty one.
        sandbox_.MainClientMessages(MainClientLog());
        WriteFile(MainClientLog(), "");
    }
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher) << "same launcher version";
    EXPECT_FALSE(fs::exists(sandbox_.Desktop() + "/ovix.desktop"));
}

TEST_F(UpdateRunTest, LocalFileWithoutPatchElementFetchesTheFullPackageAndTheLauncher) {
    const std::string local = "<upcontrol>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n";
    WriteFile(sandbox_.LocalControl(), local);
    Offer(3, 8);
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(PackageRequests(), (std::vector<std::string>{"/patch/v1.ovix", "/patch/Ovix"}));
    EXPECT_EQ(ReadFile(sandbox_.LocalControl()), local) << "no patch element: nothing recorded";
    EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{kReady});
}

TEST_F(UpdateRunTest, ServerFileWithoutPatchElementFetchesNothing) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    server_->Serve("/patch/conupdate.cfg", "<upcontrol>\r\n  <ovix>9</ovix>\r\n</upcontrol>\r\n");
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/patch/conupdate.cfg"});
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher);
    EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{});
}

TEST_F(UpdateRunTest, LauncherVersionZeroNeverReplacesTheLauncher) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(12, 0);
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(PackageRequests(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher);
    EXPECT_EQ(RecordedLauncherVersion(), 7);
    EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{});
}

// The launcher is replaced only once the running launcher has let go of its mutex; a second
// updater started meanwhile ends at once and leaves the first alone.
TEST_F(UpdateRunTest, NewLauncherWaitsUntilTheLauncherHasEnded) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(13, 8);
    auto launcher = sandbox_.HoldMutex("mymutexfordown");
    ASSERT_TRUE(launcher);
    auto updater = sandbox_.StartUpdater(server_->Url());
    for (int i = 0; i < 1000 && !fs::exists(sandbox_.PackagePath()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(sandbox_.PackagePath()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two looks at the mutex

    EXPECT_EQ(updater->Wait(std::chrono::milliseconds(0)), -1) << "still waiting";
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher);
    EXPECT_FALSE(sandbox_.MutexExists("mymutexforovix"));
    // Fetched first, beside the old one; the mutex is held only to put it in place.
    EXPECT_EQ(PackageRequests(), (std::vector<std::string>{"/patch/v2.ovix", "/patch/Ovix"}));
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath() + ".new"), kNewLauncher);
    auto second = sandbox_.StartUpdater(server_->Url());
    EXPECT_EQ(second->Wait(kRunTimeout), 0);
    EXPECT_EQ(server_->RequestedPaths().size(), 3u) << "the second one asked for nothing";

    launcher.reset();  // the launcher ends
    EXPECT_EQ(updater->Wait(kRunTimeout), 18);
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kNewLauncher);
    struct stat st {};
    ASSERT_EQ(::stat(sandbox_.LauncherPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(sandbox_.LauncherPath() + ".down"));
    EXPECT_FALSE(fs::exists(sandbox_.LauncherPath() + ".new"));
    EXPECT_EQ(RecordedLauncherVersion(), 8);
    EXPECT_NE(ReadFile(sandbox_.Desktop() + "/ovix.desktop")
                  .find("Exec=\"" + sandbox_.LauncherPath() + "\"\n"),
              std::string::npos);
    EXPECT_FALSE(sandbox_.MutexExists("mymutexforovix"));
    EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{kReady});
}

TEST_F(UpdateRunTest, LeftoverTemporaryPackageIsDeletedFirst) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(15, 7);
    fs::create_directory(sandbox_.ProgramFolder() + "/Download");
    // Resumed from, these bytes would end up in front of the package's tail.
    WriteFile(sandbox_.PackagePath() + ".down", "stale bytes");
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(ReadFile(sandbox_.PackagePath()), kFullPackage);
    EXPECT_FALSE(fs::exists(sandbox_.PackagePath() + ".down"));
}

TEST_F(UpdateRunTest, FailedPackageDownloadSendsNoMessage) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(13, 7);
    fs::remove(sandbox_.Root() + "/server/www/patch/v2.ovix");
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(PackageRequests(), std::vector<std::string>{"/patch/v2.ovix"});
    EXPECT_FALSE(fs::exists(sandbox_.PackagePath()));
    EXPECT_EQ(sandbox_.MainClientMessages(MainClientLog()), Messages{});
    EXPECT_EQ(ReadFile(sandbox_.Root() + "/stderr.txt"), "");
}

// A failed launcher download (not there, a body cut short by a wrong length) records
// nothing, makes no desktop entry and leaves no temporary file: the next run fetches it again.
TEST_F(UpdateRunTest, FailedLauncherDownloadIsTriedAgainNextRun) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(12, 8);
    fs::remove(sandbox_.Root() + "/server/www/patch/Ovix");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunUpdater(), 18);
        EXPECT_EQ(PackageRequests().size(), static_cast<size_t>(run));
        EXPECT_EQ(RecordedLauncherVersion(), 7);
        EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher);
        EXPECT_FALSE(fs::exists(sandbox_.LauncherPath() + ".down"));
        EXPECT_FALSE(fs::exists(sandbox_.Desktop() + "/ovix.desktop"));
    }
    server_->Serve("/patch/Ovix", kNewLauncher);
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kNewLauncher);
    EXPECT_EQ(RecordedLauncherVersion(), 8);
    EXPECT_TRUE(fs::exists(sandbox_.Desktop() + "/ovix.desktop"));
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(PackageRequests().size(), 3u) << "recorded: not fetched again";
}

// The local control file installed from a package carries the notices; read whole, its
// levels are found however long the notices are, so nothing is fetched over and over.
TEST_F(UpdateRunTest, LongLocalControlFileIsReadWhole) {
    std::string notices;
    for (int i = 0; i < 300; ++i) {
        notices += "\xE7\xA3\x81\xE7\x9B\x98";
    }
    WriteFile(
        sandbox_.LocalControl(),
        "<upcontrol>\r\n  <scontent>" + notices + "</scontent>\r\n  <tcontent>" + notices +
            "</tcontent>\r\n  <content>" + std::string(1500, 'e') +
            "</content>\r\n  <patch version=\"12\"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n");
    Offer(12, 8);
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(RecordedLauncherVersion(), 8);
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(PackageRequests(), std::vector<std::string>{"/patch/Ovix"}) << "once, no package";
    EXPECT_NE(ReadFile(sandbox_.LocalControl()).find(notices), std::string::npos);
}

// A display that is named but cannot be opened does not end the updater: every request is
// made as usual, and the disk-space message goes to standard error instead of a box.
TEST_F(UpdateRunTest, UnusableDisplayFallsBackToStandardError) {
    WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
    Offer(15, 7);
    // A package far larger than any free space here (sparse, so it takes no room).
    const std::string huge = sandbox_.Root() + "/server/www/patch/v1.ovix";
    fs::resize_file(huge, std::uintmax_t{15} << 40);
    sandbox_.extraEnvironment = {"DISPLAY=:97", "WAYLAND_DISPLAY=wayland-97",
                                 "XDG_RUNTIME_DIR=" + sandbox_.Root()};
    EXPECT_EQ(RunUpdater(), 18);
    EXPECT_EQ(server_->RequestedPaths(),
              (std::vector<std::string>{"/patch/conupdate.cfg", "/patch/v1.ovix"}));
    EXPECT_NE(ReadFile(sandbox_.Root() + "/stderr.txt")
                  .find("Ovix auto update: There is no enough space on the disk to use.\n"),
              std::string::npos)
        << ReadFile(sandbox_.Root() + "/stderr.txt");
    EXPECT_FALSE(fs::exists(sandbox_.PackagePath()));
}

}  // namespace
}  // namespace ovix::updater::e2e
