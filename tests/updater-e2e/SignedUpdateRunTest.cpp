// Whole updater runs against nginx with and without a key in ovix.ini, over every kind of
// signature a server (or somebody answering for it) may give for the package and for the
// new launcher, and over the signed control file's refusals: a rollback, an expired control
// file, a package served as the launcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>

#include "common/signature/FileSignature.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"
#include "tests/updater-e2e/UpdateServer.h"
#include "tests/updater-e2e/UpdaterSandbox.h"

namespace ovix::updater::e2e {
namespace {

namespace fs = std::filesystem;
namespace sig = signature;

using ::testing::HasSubstr;

// Server paths of the package, the new launcher and the release's control file. Their signatures
// sit beside them with .sig appended.
constexpr const char* kPackage = "/patch/v2.ovix";
constexpr const char* kLauncher = "/patch/Ovix";
constexpr const char* kControl = "/patch/conupdate.cfg";
const std::string kNewLauncher = testing::NativeProgram("new launcher");
constexpr const char* kOldLauncher = "#!/bin/sh\necho old launcher\n";

// How the server serves the package's and the launcher's signatures in one case; Prepare sets up
// each variant.
enum class Variant { kNone, kGood, kWrongKey, kTruncated, kOtherFile, kRedirected };

struct Case {
    const char* what;
    Variant variant;
    // Whether a run with a key in the settings takes both files. Without a key, the test expects
    // both files taken in every case.
    bool acceptedWithKey;
    // Text expected somewhere in stderr when the files are refused; null for the accepted cases.
    const char* reason;  // in the refusal line
};

constexpr Case kCases[] = {
    {"no signature", Variant::kNone, false, "there is no signature"},
    {"good signature", Variant::kGood, true, nullptr},
    {"signature made with another key", Variant::kWrongKey, false, "does not verify"},
    {"truncated signature", Variant::kTruncated, false, "malformed"},
    {"signature of the other file", Variant::kOtherFile, false, "does not verify"},
    {"good signature behind a redirect", Variant::kRedirected, true, nullptr},
};

// The parameter says whether ovix.ini carries the public key.
class SignedUpdateRunTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.Ready());
        fs::create_directory(sandbox_.Root() + "/server");
        server_ = std::make_unique<CUpdateServer>(sandbox_.Root() + "/server");
        ASSERT_TRUE(server_->Running());
        // Larger than a few read pieces, so the check streams.
        std::string package(300000, '\0');
        // Each byte is the low byte of i * 7 + i / 251: i = 300 gives 2100 + 1 = 2101, stored as
        // 53.
        for (std::size_t i = 0; i < package.size(); ++i) {
            package[i] = static_cast<char>(i * 7 + i / 251);
        }
        package_ = package;
        server_->Serve(kPackage, package_);
        server_->Serve(kLauncher, kNewLauncher);
        PublishControl(13, std::time(nullptr) + 86400);
        // The main client is started once per test; its log is read and emptied after each run.
        mainClient_ = sandbox_.StartMainClient(MainClientLog());
        ASSERT_TRUE(mainClient_);
    }

    // The signed control file (launcher 8) naming the package and the launcher served now.
    void PublishControl(int level, std::int64_t expires) const {
        // The level is the caller's and the launcher version is fixed at 8. Both entries are built
        // from package_ and kNewLauncher, whatever is served under their paths later.
        server_->Serve(kControl,
                       testing::ReleaseControlFile(
                           level, 8,
                           {testing::NameInRelease(tagreader::kRolePatch, "v2.ovix", package_),
                            testing::NameInRelease(tagreader::kRoleLauncher, "Ovix", kNewLauncher)},
                           expires));
        // Signed with keys_, the key the settings name when a key is given.
        server_->Sign(kControl, keys_.secretKey);
    }

    std::string MainClientLog() const { return sandbox_.Root() + "/ovixmain.log"; }
    std::string Settings() const { return sandbox_.Root() + "/config/ovix.ini"; }
    std::string UpdateLog() const { return sandbox_.Root() + "/config/update.log"; }
    std::string Stderr() const { return sandbox_.Root() + "/stderr.txt"; }

    // The program folder as before an update, the server's signatures as the case says.
    void Prepare(Variant variant) {
        // Each case starts from level 12, launcher 7 and the old launcher script, with no earlier
        // download or update log.
        fs::remove_all(sandbox_.ProgramFolder() + "/Download");
        fs::remove(UpdateLog());
        WriteFile(sandbox_.LocalControl(), ControlFile(12, 7));
        WriteFile(sandbox_.LauncherPath(), kOldLauncher);
        ::chmod(sandbox_.LauncherPath().c_str(), 0755);
        // Every signature form a previous case may have left is removed first: direct, moved, and
        // moved in lower case.
        for (const char* resource : {kPackage, kLauncher}) {
            server_->Remove(std::string(resource) + ".sig");
            server_->Remove(Moved(resource));
            server_->Remove(Lower(Moved(resource)));
        }
        // Good signatures are made in every case. The variants below remove, replace or move them,
        // and reuse these two strings as their sources.
        const std::string packageSig = server_->Sign(kPackage, keys_.secretKey);
        const std::string launcherSig = server_->Sign(kLauncher, keys_.secretKey);
        switch (variant) {
            case Variant::kNone:
                server_->Remove(std::string(kPackage) + ".sig");
                server_->Remove(std::string(kLauncher) + ".sig");
                break;
            case Variant::kGood:
                break;
            case Variant::kWrongKey:
                // Signing with otherKeys_ replaces both .sig files with signatures that do not
                // match keys_.
                server_->Sign(kPackage, otherKeys_.secretKey);
                server_->Sign(kLauncher, otherKeys_.secretKey);
                break;
            case Variant::kTruncated:
                // Only the first 60 characters of each good signature.
                server_->Serve(std::string(kPackage) + ".sig", packageSig.substr(0, 60));
                server_->Serve(std::string(kLauncher) + ".sig", launcherSig.substr(0, 60));
                break;
            case Variant::kOtherFile:
                // Each file gets the other's good signature: well formed and made with the right
                // key, but over other content.
                server_->Serve(std::string(kPackage) + ".sig", launcherSig);
                server_->Serve(std::string(kLauncher) + ".sig", packageSig);
                break;
            case Variant::kRedirected:
                server_->Remove(std::string(kPackage) + ".sig");
                server_->Remove(std::string(kLauncher) + ".sig");
                // The direct .sig paths are gone; the good signatures are served under the moved
                // paths instead, in both spellings.
                for (const auto& [resource, text] :
                     {std::pair{kPackage, packageSig}, std::pair{kLauncher, launcherSig}}) {
                    server_->Serve(Moved(resource), text);
                    server_->Serve(Lower(Moved(resource)), text);
                }
                break;
        }
    }

    // Where a redirected signature is kept. The downloader follows a redirect target in lower
    // case, so the signature is there under its lower-case name as well.
    std::string ServedFile(const std::string& resource) const {
        // The on-disk path of a served resource under the server's www folder, used below to read
        // the package's signature as served.
        return sandbox_.Root() + "/server/www" + resource;
    }
    // For /patch/Ovix this gives /moved/patch/Ovix.sig, and Lower turns that into
    // /moved/patch/ovix.sig.
    static std::string Moved(const std::string& resource) { return "/moved" + resource + ".sig"; }
    static std::string Lower(std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    }

    int RecordedLauncherVersion() const {
        int patch = -2;
        int launcher = 0;
        // Only the launcher version is returned; the patch level read here is discarded.
        tagreader::ReadControlFile(sandbox_.LocalControl(), patch, launcher);
        return launcher;
    }
    std::vector<std::string> ProgramFiles() const {
        std::vector<std::string> files;
        // Only regular files, relative to the program folder and sorted, so the list compares
        // directly with the expected names.
        for (const auto& entry : fs::recursive_directory_iterator(sandbox_.ProgramFolder())) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), sandbox_.ProgramFolder()).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    // Signature paths requested from index `from` on, in request order.
    std::vector<std::string> SignatureRequests(std::size_t from) const {
        std::vector<std::string> requests;
        const auto paths = server_->RequestedPaths();
        for (std::size_t i = from; i < paths.size(); ++i) {
            if (paths[i].ends_with(".sig")) {
                requests.push_back(paths[i]);
            }
        }
        return requests;
    }

    CUpdaterSandbox sandbox_;
    std::unique_ptr<CUpdateServer> server_;
    std::unique_ptr<CChildProcess> mainClient_;
    std::string package_;
    sig::KeyPair keys_ = sig::GenerateKeyPair();
    sig::KeyPair otherKeys_ = sig::GenerateKeyPair();
};

TEST_P(SignedUpdateRunTest, PackageAndLauncherFollowTheirSignatures) {
    const bool withKey = GetParam();
    // Without a key the publickey line is still present, but empty.
    WriteFile(Settings(), "[Update]\nurl=http://127.0.0.1:9\npublickey=" +
                              (withKey ? sig::ToBase64(keys_.publicKey) : std::string()) + "\n");
    // All six cases run in one test against the same server, each after Prepare resets the folder
    // and the signatures.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Prepare(c.variant);
        // Requests made before this run are left out of the checks below.
        const std::size_t before = server_->RequestedPaths().size();
        auto updater = sandbox_.StartUpdater(server_->Url(), Stderr());
        ASSERT_EQ(updater->Wait(kRunTimeout), 18);
        const std::string stderrText = ReadFile(Stderr());
        const auto messages = sandbox_.MainClientMessages(MainClientLog());
        // Emptying the log keeps the next case's messages apart.
        WriteFile(MainClientLog(), "");

        if (!withKey) {
            // Without a key, not even the control file's signature is asked for.
            EXPECT_EQ(SignatureRequests(before), std::vector<std::string>{}) << "none asked for";
        } else if (c.variant == Variant::kRedirected) {
            std::vector<std::string> requests = SignatureRequests(before);
            for (std::string& request : requests) {
                // Compared in lower case, since the redirect target is followed in lower case.
                request = Lower(request);
            }
            // Expected order: the control file's signature, the package's, its moved form, the
            // launcher's, then its moved form.
            EXPECT_EQ(requests,
                      (std::vector<std::string>{"/patch/conupdate.cfg.sig", "/patch/v2.ovix.sig",
                                                Lower(Moved(kPackage)), "/patch/ovix.sig",
                                                Lower(Moved(kLauncher))}));
        }
        if (!withKey || c.acceptedWithKey) {
            EXPECT_EQ(ReadFile(sandbox_.PackagePath()), package_);
            EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kNewLauncher);
            struct stat st {};
            ASSERT_EQ(::stat(sandbox_.LauncherPath().c_str(), &st), 0);
            // The new launcher must have mode 0755.
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            EXPECT_EQ(RecordedLauncherVersion(), 8);
            EXPECT_EQ(messages, std::vector<std::string>{"message 3024 0 0"});
            EXPECT_EQ(stderrText, "");
            EXPECT_FALSE(fs::exists(UpdateLog()));
            std::vector<std::string> files = {"Download/update.ovix", "Ovix", "Pullpatch",
                                              "conupdate.cfg"};
            if (withKey) {
                // For the launcher's own check.
                files.insert(files.begin() + 1,
                             {"Download/update.ovix.cfg", "Download/update.ovix.cfg.sig",
                              "Download/update.ovix.sig"});
            }
            EXPECT_EQ(ProgramFiles(), files);
        } else {
            // Refused: nothing downloaded, launcher and recorded version unchanged, no message to
            // the main client.
            EXPECT_FALSE(fs::exists(sandbox_.PackagePath()));
            EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher);
            EXPECT_EQ(RecordedLauncherVersion(), 7) << "the refused version is not recorded";
            EXPECT_EQ(messages, std::vector<std::string>{}) << "nothing announced";
            EXPECT_EQ(ProgramFiles(),
                      (std::vector<std::string>{"Ovix", "Pullpatch", "conupdate.cfg"}));
            // One line per refused file, on stderr and in the log.
            const std::string packageLine =
                "Pullpatch: refused " + server_->Url() + "/patch/v2.ovix: ";
            const std::string launcherLine =
                "Pullpatch: refused " + server_->Url() + "/patch/Ovix: ";
            // Exactly two lines: the package's refusal at the very start, the launcher's after a
            // newline.
            EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 2);
            EXPECT_EQ(stderrText.rfind(packageLine, 0), 0u) << stderrText;
            EXPECT_THAT(stderrText, HasSubstr("\n" + launcherLine));
            EXPECT_THAT(stderrText, HasSubstr(c.reason));
            const std::string log = ReadFile(UpdateLog());
            // The update log holds both refusal lines, possibly among other text.
            EXPECT_THAT(log, HasSubstr(packageLine));
            EXPECT_THAT(log, HasSubstr(launcherLine));
        }
    }
}

// With a key, the signed control file stops a rollback, a frozen server and a package passed
// off as the launcher, with one line each on stderr and in the log.
TEST_P(SignedUpdateRunTest, SignedControlFileRefusals) {
    // Without a key there is no signed control file to refuse with.
    if (!GetParam()) {
        GTEST_SKIP() << "only with a key";
    }
    WriteFile(Settings(), "[Update]\nurl=http://127.0.0.1:9\npublickey=" +
                              sig::ToBase64(keys_.publicKey) + "\n");
    // Each local case gives the installed level, what the server then serves, whether the package
    // is still taken, and the single line expected on stderr.
    struct Case {
        const char* what;
        int installedLevel;
        std::function<void()> serve;
        bool packageTaken;
        std::string line;
    } cases[] = {
        {"rollback: the server offers level 12 over 13", 13,
         [this] { PublishControl(12, std::time(nullptr) + 86400); }, false,
         "Pullpatch: the update server's control file names patch level 12, below the installed "
         "13; nothing was fetched"},
        {"frozen server: the control file expired", 12, [this] { PublishControl(13, 1781222400); },
         false, "Pullpatch: the update server's control file expired on 2026-06-12T00:00:00Z"},
        {"the signed package and its signature served as the launcher", 12,
         [this] {
             PublishControl(13, std::time(nullptr) + 86400);
             // The package's bytes and its own good signature are served as the launcher. The
             // signature verifies, but the size exceeds what the control file announces for the
             // launcher.
             server_->Serve(kLauncher, package_);
             server_->Serve(std::string(kLauncher) + ".sig",
                            ReadFile(ServedFile(std::string(kPackage) + ".sig")));
         },
         true,
         "Pullpatch: refused " + server_->Url() + "/patch/Ovix: it is larger than the " +
             std::to_string(kNewLauncher.size()) +
             " bytes the control file announces; "
             "the download was deleted and nothing was installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from good signatures, then sets its installed level and lets `serve`
        // change the server.
        Prepare(Variant::kGood);
        WriteFile(sandbox_.LocalControl(), ControlFile(c.installedLevel, 7));
        c.serve();
        auto updater = sandbox_.StartUpdater(server_->Url(), Stderr());
        ASSERT_EQ(updater->Wait(kRunTimeout), 18);
        EXPECT_EQ(ReadFile(Stderr()), c.line + "\n");
        // The log line is compared without the "Pullpatch: " prefix.
        EXPECT_THAT(ReadFile(UpdateLog()),
                    HasSubstr(c.line.substr(std::string("Pullpatch: ").size())));
        EXPECT_EQ(ReadFile(sandbox_.LauncherPath()), kOldLauncher) << "the old launcher stays";
        EXPECT_EQ(RecordedLauncherVersion(), 7);
        // Only the third case takes the package, and it is the one case where a message reaches
        // the main client.
        EXPECT_EQ(fs::exists(sandbox_.PackagePath()), c.packageTaken);
        const auto messages = sandbox_.MainClientMessages(MainClientLog());
        WriteFile(MainClientLog(), "");
        EXPECT_EQ(messages.size(), c.packageTaken ? 1u : 0u);
        // The real launcher is served again, so the next case starts from it.
        server_->Serve(kLauncher, kNewLauncher);
    }
}

// Runs each test once without and once with a key, named NoKey and WithKey.
INSTANTIATE_TEST_SUITE_P(KeyInSettings, SignedUpdateRunTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithKey") : std::string("NoKey");
                         });

}  // namespace
}  // namespace ovix::updater::e2e
