// The launcher version is what is installed: a release whose new launcher could not be had
// (its signature missing on the server) is installed on RUN without recording that launcher,
// so the next update check against a good server fetches it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "common/signature/FileSignature.h"
#include "common/signature/SignatureCodec.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"
#include "launcher/core/UpdateInstall.h"
#include "tests/updater-e2e/UpdateServer.h"
#include "tests/updater-e2e/UpdaterSandbox.h"
#include "tools/ovixpack/PackageWriter.h"

namespace ovix::updater::e2e {
namespace {

namespace fs = std::filesystem;

// A shell script, so its replacement by the native program shows in the file contents.
constexpr const char* kOldLauncher = "#!/bin/sh\necho old launcher\n";
const std::string kNewLauncher = testing::NativeProgram("new launcher");

// A window view that ignores every call, so CUpdateInstall can run without a window.
class CQuietView : public launcher::IUpdateWindowView {
public:
    void RepaintNow() override {}
    void SetNoticeText(const std::string&) override {}
    void SetProgressPos(int) override {}
    void DisableRun() override {}
    void HideWindow() override {}
    void EndWindow() override {}
};

// Returns {patch level, launcher version} as read from a control file.
std::pair<int, int> Levels(const std::string& path) {
    int level = 0;
    int launcher = 0;
    tagreader::ReadControlFile(path, level, launcher);
    return {level, launcher};
}

TEST(LauncherVersionRunTest, ALauncherNotFetchedIsFetchedAfterTheRelease) {
    CUpdaterSandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    fs::create_directory(sandbox.Root() + "/server");
    CUpdateServer server(sandbox.Root() + "/server");
    ASSERT_TRUE(server.Running());
    const signature::KeyPair keys = signature::GenerateKeyPair();
    // Settings carrying the public key, so the updater checks signatures against it.
    WriteFile(sandbox.Root() + "/config/ovix.ini",
              "[Update]\npublickey=" + signature::ToBase64(keys.publicKey) + "\n");
    // Installed state before the update: level 12, launcher 7, with the old launcher script in
    // place.
    WriteFile(sandbox.LocalControl(), ControlFile(12, 7));
    WriteFile(sandbox.LauncherPath(), kOldLauncher);
    ::chmod(sandbox.LauncherPath().c_str(), 0755);

    // Release 13 with launcher 8: its package's control file names both, as always.
    const std::string packageFile = sandbox.Root() + "/v2.ovix";
    {
        tools::CPackageWriter writer;
        ASSERT_TRUE(writer.Open(packageFile));
        ASSERT_TRUE(writer.Add({"ovix/Ovixmain", "main 13", S_IFREG | 0755, false, 0, 6}));
        ASSERT_TRUE(writer.Add({"ovix/conupdate.cfg",
                                "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <ovix>8</ovix>\r\n"
                                "</upcontrol>\r\n",
                                S_IFREG | 0644, false, 0, 6}));
        ASSERT_TRUE(writer.Close());
    }
    const std::string package = ReadFile(packageFile);
    // The package, the new launcher and the release's control file are served under /patch, the
    // control file valid for a day from now.
    server.Serve("/patch/v2.ovix", package);
    server.Serve("/patch/Ovix", kNewLauncher);
    server.Serve("/patch/conupdate.cfg",
                 testing::ReleaseControlFile(
                     13, 8,
                     {testing::NameInRelease(tagreader::kRolePatch, "v2.ovix", package),
                      testing::NameInRelease(tagreader::kRoleLauncher, "Ovix", kNewLauncher)},
                     std::time(nullptr) + 86400));
    // The control file and the package get signatures made with the key named in the settings.
    server.Sign("/patch/conupdate.cfg", keys.secretKey);
    server.Sign("/patch/v2.ovix", keys.secretKey);
    // The launcher's signature is missing: it is refused, the package is taken.
    server.Remove("/patch/Ovix.sig");

    const auto run = [&] {
        auto updater = sandbox.StartUpdater(server.Url(), sandbox.Root() + "/stderr.txt");
        return updater->Wait(kRunTimeout);
    };
    // The first run takes the package but leaves the old launcher, whose signature is missing.
    ASSERT_EQ(run(), 18);
    ASSERT_TRUE(fs::exists(sandbox.PackagePath()));
    EXPECT_EQ(ReadFile(sandbox.LauncherPath()), kOldLauncher);

    // RUN, as the update window does it.
    launcher::CProgramStarter starter(
        sandbox.ProgramFolder(),
        [](const std::string&, const std::string&, platform::ShowCommand,
           platform::CProcessHandle*) { return true; },
        0);
    CQuietView view;
    // The starter's start function only reports success, so RUN goes through without starting a
    // real program.
    launcher::CUpdateInstall install(sandbox.ProgramFolder(), starter, 437, view);
    // PrepareInstall is called before Run, as the update window does it.
    install.PrepareInstall();
    install.Run();
    ASSERT_TRUE(install.Ended());
    EXPECT_EQ(ReadFile(sandbox.ProgramFolder() + "/Ovixmain"), "main 13");
    EXPECT_EQ(Levels(sandbox.LocalControl()), std::make_pair(13, 7))
        << "the level is the package's, the launcher version the installed one";

    // The server gets the signature right: the next check fetches the launcher.
    server.Sign("/patch/Ovix", keys.secretKey);
    // Paths asked for before the second run are skipped when looking for the launcher's fetch.
    const auto asked = server.RequestedPaths().size();
    ASSERT_EQ(run(), 18);
    const auto paths = server.RequestedPaths();
    EXPECT_NE(
        std::find(paths.begin() + static_cast<std::ptrdiff_t>(asked), paths.end(), "/patch/Ovix"),
        paths.end());
    // After the second run the launcher is replaced and version 8 is recorded beside level 13.
    EXPECT_EQ(ReadFile(sandbox.LauncherPath()), kNewLauncher);
    EXPECT_EQ(Levels(sandbox.LocalControl()), std::make_pair(13, 8));
}

}  // namespace
}  // namespace ovix::updater::e2e
