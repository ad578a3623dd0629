// Whole updater runs against a server that trickles one file kind (the control file, the
// package, the launcher, a signature): each run ends with one line naming the file and the
// server, installs nothing of it, and never holds the launcher's replace mutex while it
// waits, so the program can start meanwhile. The runs go side by side, each in a sandbox of
// its own, since each lasts one speed window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/signature/FileSignature.h"
#include "common/signature/SignatureCodec.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"
#include "tests/updater-e2e/UpdateServer.h"
#include "tests/updater-e2e/UpdaterSandbox.h"
#include "tools/faultproxy/FaultProxy.h"

namespace ovix::updater::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tools::FaultStep;

constexpr const char* kOldLauncher = "#!/bin/sh\necho old launcher\n";
const std::string kNewLauncher = testing::NativeProgram("new launcher");
const std::string kPackage(20000, 'p');

// One updater run against a proxy that trickles the `slowConnection`-th request's body.
struct SlowRun {
    const char* file;  // the trickled resource
    bool withKey;
    std::size_t slowConnection;

    CUpdaterSandbox sandbox{};
    std::unique_ptr<CUpdateServer> server{};
    std::unique_ptr<tools::CFaultProxy> proxy{};
    std::unique_ptr<CChildProcess> updater{};
    signature::KeyPair keys = signature::GenerateKeyPair();

    std::string Stderr() const { return sandbox.Root() + "/stderr.txt"; }
    std::string ProxyServer() const { return "127.0.0.1:" + std::to_string(proxy->Port()); }

    void Start() {
        ASSERT_TRUE(sandbox.Ready());
        fs::create_directory(sandbox.Root() + "/server");
        server = std::make_unique<CUpdateServer>(sandbox.Root() + "/server");
        ASSERT_TRUE(server->Running());
        server->Serve("/patch/v2.ovix", kPackage);
        server->Serve("/patch/Ovix", kNewLauncher);
        WriteFile(sandbox.LocalControl(), ControlFile(12, 7));
        WriteFile(sandbox.LauncherPath(), kOldLauncher);
        ::chmod(sandbox.LauncherPath().c_str(), 0755);
        if (withKey) {
            server->Serve(
                "/patch/conupdate.cfg",
                testing::ReleaseControlFile(
                    13, 8,
                    {testing::NameInRelease(tagreader::kRolePatch, "v2.ovix", kPackage),
                     testing::NameInRelease(tagreader::kRoleLauncher, "Ovix", kNewLauncher)},
                    std::time(nullptr) + 86400));
            for (const char* resource : {"/patch/conupdate.cfg", "/patch/v2.ovix", "/patch/Ovix"}) {
                server->Sign(resource, keys.secretKey);
            }
            WriteFile(sandbox.Root() + "/config/ovix.ini",
                      "[Update]\npublickey=" + signature::ToBase64(keys.publicKey) + "\n");
        } else {
            server->Serve("/patch/conupdate.cfg", ControlFile(13, 8));
        }
        const std::string upstream = server->Url();
        const int upstreamPort = std::stoi(upstream.substr(upstream.rfind(':') + 1));
        tools::FaultPlan plan;
        plan.steps.resize(slowConnection + 1);
        plan.steps.back() = {FaultStep::Kind::kTrickle, 0, "", 2000};
        proxy = std::make_unique<tools::CFaultProxy>(plan, upstreamPort);
        ASSERT_TRUE(proxy->Start());
        updater = sandbox.StartUpdater("http://" + ProxyServer(), Stderr());
    }
};

TEST(SlowServerRunTest, ATrickleOnAnyFileEndsTheRunWithOneLine) {
    SlowRun runs[] = {
        {"/patch/conupdate.cfg", false, 0},
        {"/patch/v2.ovix", false, 1},
        {"/patch/Ovix", false, 2},
        {"/patch/Ovix.sig", true, 4},  // after the control file's and the package's pairs
    };
    for (SlowRun& run : runs) {
        SCOPED_TRACE(run.file);
        run.Start();
        ASSERT_TRUE(run.updater);
    }
    // While every updater waits on its slow server, none holds the replace mutex: a launcher
    // starting now would start the program.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (SlowRun& run : runs) {
        SCOPED_TRACE(run.file);
        EXPECT_EQ(run.updater->Wait(std::chrono::milliseconds(0)), -1) << "still waiting";
        EXPECT_FALSE(run.sandbox.MutexExists("mymutexforovix"));
    }
    for (SlowRun& run : runs) {
        SCOPED_TRACE(run.file);
        // One speed window (30 s) and the time before it; far below the per-read time-out.
        EXPECT_EQ(run.updater->Wait(std::chrono::seconds(60)), 18);
        const std::string line = "Pullpatch: the update server " + run.ProxyServer() + " sent " +
                                 run.file + " too slowly";
        const std::string errors = ReadFile(run.Stderr());
        EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_THAT(ReadFile(run.sandbox.Root() + "/config/update.log"),
                    HasSubstr(line.substr(std::string("Pullpatch: ").size())));
        EXPECT_EQ(ReadFile(run.sandbox.LauncherPath()), kOldLauncher);
        int level = 0;
        int launcher = 0;
        tagreader::ReadControlFile(run.sandbox.LocalControl(), level, launcher);
        EXPECT_EQ(launcher, 7);
        EXPECT_FALSE(fs::exists(run.sandbox.LauncherPath() + ".new"));
        const bool packageFirst = std::string(run.file).starts_with("/patch/Ovix");
        EXPECT_EQ(fs::exists(run.sandbox.PackagePath()), packageFirst);
    }
}

}  // namespace
}  // namespace ovix::updater::e2e
