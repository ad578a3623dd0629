// The update procedure with a configured key: the control file is used only with a good
// signature, unexpired and not below the installed level; the signature of every installed
// file comes first, the file is moved into place only when it verifies and is the one the
// control file names for its role, and a refused file leaves nothing behind, announces
// nothing and records nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include "common/signature/FileSignature.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"
#include "updater/update/UpdateProcedure.h"
#include "updater/update/tests/FakeEnvironment.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater {
namespace {

namespace fs = std::filesystem;
namespace sig = signature;

using testing::CFakeEnvironment;
using testing::ControlFile;
using testing::CTempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::WriteFile;

// Each test gets a fresh folder, fake environment and key pair. The constructor serves a signed
// step package and a signed ELF launcher with a signed control file naming level 13 and launcher
// 8, while the installation records 12 and 7 and holds an old launcher.
class SignedUpdateTest : public ::testing::Test {
protected:
    // paths_ is built from folder_'s path, so folder_ has to stay declared before paths_. keys_ is
    // already generated when the body runs, so Publish can sign.
    SignedUpdateTest() : paths_(folder_.Path()) {
        Publish("/patch/v2.ovix", "step package");
        // The second Publish signs the control file again, so the served control file names both
        // files.
        Publish("/patch/Ovix", kNewLauncher);
        WriteFile(paths_.localControl, ControlFile(12, 7));
        // Mode 0755 is set on the old launcher so the success test can check that the new launcher
        // carries the same mode.
        WriteFile(paths_.launcher, "old launcher");
        ::chmod(paths_.launcher.c_str(), 0755);
    }

    // Serves `content` at `resource` with a good signature beside it, and a signed control
    // file (level 13, launcher 8, a day to go) that names it.
    void Publish(const std::string& resource, const std::string& content) {
        env_.served[resource] = content;
        // The signature is served beside the file under resource + ".sig", as base64 text with a
        // newline.
        env_.served[resource + ".sig"] = SignatureText(content);
        // Strips the prefix, so "/patch/v2.ovix" is named "v2.ovix".
        const std::string name = resource.substr(std::string("/patch/").size());
        // "/patch/Ovix" takes the launcher role, "/patch/v2.ovix" the patch role and anything else
        // the full role. Keyed by resource, so publishing again replaces the entry.
        named_[resource] =
            testing::NameInRelease(resource == "/patch/Ovix"      ? tagreader::kRoleLauncher
                                   : resource == "/patch/v2.ovix" ? tagreader::kRolePatch
                                                                  : tagreader::kRoleFull,
                                   name, content);
        // Every Publish signs the control file again with all of named_ so far, expiring a day
        // from now. After the constructor's first call it names only the package.
        PublishControl(13, 8, std::time(nullptr) + 86400);
    }
    // Entries go in the map's resource order. An empty `expires` writes a control file that names
    // no expiry.
    void PublishControl(int patch, int launcher, std::optional<std::int64_t> expires) {
        std::vector<tagreader::ReleaseFile> files;
        for (const auto& [resource, file] : named_) {
            files.push_back(file);
        }
        env_.served["/patch/conupdate.cfg"] =
            testing::ReleaseControlFile(patch, launcher, files, expires);
        env_.served["/patch/conupdate.cfg.sig"] =
            SignatureText(env_.served["/patch/conupdate.cfg"]);
    }
    // SignFile takes a path, so the content goes to a scratch file in the program folder. The
    // scratch file is removed at once so Files() never sees it.
    std::string SignatureText(const std::string& content) const {
        const std::string scratch = folder_.Path() + "/scratch";
        WriteFile(scratch, content);
        const auto signature = sig::SignFile(keys_.secretKey, scratch);
        fs::remove(scratch);
        return sig::ToBase64(*signature) + "\n";
    }

    // A new procedure is built for every call. downloaded_ keeps whether this run took the
    // package.
    void Run(sig::CUpdateKey key) {
        CUpdateProcedure procedure(folder_.Path(), testing::kServerUrl, env_,
                                   {3, std::chrono::milliseconds(1)}, std::move(key));
        procedure.RunUpdate();
        downloaded_ = procedure.PackageDownloaded();
    }
    // The default key is the public half of keys_ as base64 text, so everything SignatureText
    // produces verifies against it.
    void Run() { Run(sig::CUpdateKey::FromText(sig::ToBase64(keys_.publicKey), "test")); }

    int RecordedLauncher() const {
        int patch = -2;
        int launcher = 0;
        // Reads the launcher level from the installation's own control file.
        tagreader::ReadControlFile(paths_.localControl, patch, launcher);
        return launcher;
    }
    // Every file in the program folder and below, but the control file.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
            const std::string relative = fs::relative(entry.path(), folder_.Path()).string();
            if (entry.is_regular_file() && relative != "conupdate.cfg") {
                files.push_back(relative);
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // An ELF header for this machine comes first, so it passes the check that a launcher is a
    // program.
    static inline const std::string kNewLauncher = testing::NativeProgram("new launcher");

    CTempFolder folder_;
    std::map<std::string, tagreader::ReleaseFile> named_;  // by resource
    UpdatePaths paths_;
    CFakeEnvironment env_;
    // A new key pair for every test. A different test's signatures never verify here.
    sig::KeyPair keys_ = sig::GenerateKeyPair();
    bool downloaded_ = false;
};

TEST_F(SignedUpdateTest, SignaturesComeFirstAndGoodFilesAreInstalled) {
    Run();
    // The control file's signature is fetched before the control file, and each file's signature
    // before its body. Installing the launcher runs the launcher checks, the hold/release pair,
    // the shortcut, and finally the notification.
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg.sig", "job /patch/conupdate.cfg",
                            "job /patch/v2.ovix.sig", "job /patch/v2.ovix", "job /patch/Ovix.sig",
                            "job /patch/Ovix", "launcher?", "hold", "launcher?", "release",
                            "shortcut", "notify"));
    EXPECT_TRUE(downloaded_);
    EXPECT_EQ(ReadFile(paths_.package), "step package");
    EXPECT_EQ(ReadFile(paths_.launcher), kNewLauncher);
    // Nothing larger than the control file names (or a signature can be) is taken.
    EXPECT_EQ(env_.sizeLimits["/patch/conupdate.cfg.sig"], 1024);
    EXPECT_EQ(env_.sizeLimits["/patch/conupdate.cfg"], 65536);
    // "step package" is 12 bytes: the body's limit is the size the control file names.
    EXPECT_EQ(env_.sizeLimits["/patch/v2.ovix"], 12);
    EXPECT_EQ(env_.sizeLimits["/patch/Ovix.sig"], 1024);
    // The launcher's limit is exactly the size named for it.
    EXPECT_EQ(env_.sizeLimits["/patch/Ovix"], static_cast<std::int64_t>(kNewLauncher.size()));
    EXPECT_EQ(env_.launcherTemporaryMode, 0u) << "no temporary file before a body arrives";
    struct stat st {};
    ASSERT_EQ(::stat(paths_.launcher.c_str(), &st), 0);
    // The mode 0755 from the constructor's chmod survives the replacement.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The recorded launcher level moves from 7 to 8 only after the new launcher is in place.
    EXPECT_EQ(RecordedLauncher(), 8);
    // The package's signature and the signed control file it came with stay for the
    // launcher's own check; nothing else is left.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Download/update.ovix", "Download/update.ovix.cfg",
                                                 "Download/update.ovix.cfg.sig",
                                                 "Download/update.ovix.sig", "Ovix"}));
    // The copy kept for the launcher matches the served control file byte for byte.
    EXPECT_EQ(ReadFile(paths_.packageControl), env_.served["/patch/conupdate.cfg"]);
    EXPECT_TRUE(env_.reports.empty());
}

// Each case publishes good files again and spoils both the package and the launcher. Both are
// refused, giving two reports in fetch order. The installation is never changed, so every case
// starts from the same old state.
TEST_F(SignedUpdateTest, RefusedFilesLeaveNothingBehind) {
    struct Case {
        const char* what;
        const char* reason;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*spoil)(CFakeEnvironment&);
    } cases[] = {
        {"no signatures", "there is no signature",
         [](CFakeEnvironment& env) {
             env.served.erase("/patch/v2.ovix.sig");
             env.served.erase("/patch/Ovix.sig");
         }},
        {"changed files", "does not verify",
         [](CFakeEnvironment& env) {
             // Same sizes, other bytes: the signature is what notices.
             env.served["/patch/v2.ovix"].back() = '!';
             env.served["/patch/Ovix"].back() = '!';
         }},
        {"swapped signatures", "does not verify",
         [](CFakeEnvironment& env) {
             // Each signature is good for the other file, so both are well formed but neither
             // verifies.
             std::swap(env.served["/patch/v2.ovix.sig"], env.served["/patch/Ovix.sig"]);
         }},
        {"garbage signatures", "malformed",
         [](CFakeEnvironment& env) {
             env.served["/patch/v2.ovix.sig"] = "<html>404</html>";
             // Only the package's report is checked for the reason. The truncated launcher
             // signature just has to be refused.
             env.served["/patch/Ovix.sig"] = env.served["/patch/Ovix.sig"].substr(0, 40);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env_.journal.clear();
        env_.reports.clear();
        // Publishing again undoes the previous case's spoiling and signs the control file anew.
        Publish("/patch/v2.ovix", "step package");
        Publish("/patch/Ovix", kNewLauncher);
        c.spoil(env_);
        Run();
        EXPECT_FALSE(downloaded_);
        EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
        EXPECT_EQ(RecordedLauncher(), 7);
        // Nothing stays in the Download folder, not even a signature or a staging file.
        EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
        EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("notify")));
        ASSERT_EQ(env_.reports.size(), 2u);
        EXPECT_THAT(env_.reports[0], HasSubstr("refused http://updates.test/patch/v2.ovix: "));
        EXPECT_THAT(env_.reports[0], HasSubstr(c.reason));
        EXPECT_THAT(env_.reports[1], HasSubstr("refused http://updates.test/patch/Ovix: "));
    }
}

// Without the package's signature the body is never requested. The launcher has its own good
// signature, so it is still installed.
TEST_F(SignedUpdateTest, MissingSignatureMeansTheFileIsNotFetchedAtAll) {
    env_.served.erase("/patch/v2.ovix.sig");
    Run();
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg.sig", "/patch/conupdate.cfg",
                                         "/patch/v2.ovix.sig", "/patch/Ovix.sig", "/patch/Ovix"));
    EXPECT_FALSE(fs::exists(paths_.package));
    EXPECT_EQ(ReadFile(paths_.launcher), kNewLauncher) << "the launcher's own signature is good";
    EXPECT_EQ(RecordedLauncher(), 8);
}

TEST_F(SignedUpdateTest, LeftoversOfAnEarlierRunAreNotTakenForThisRunsFiles) {
    fs::create_directory(paths_.downloadFolder);
    // A signature and a staging file left by an interrupted run, matching each other.
    WriteFile(paths_.package + ".unverified", "older package");
    WriteFile(paths_.package + ".sig", SignatureText("older package"));
    // The ".unverified" staging file, its matching signature and the half-finished ".down" file
    // together look like a run that stopped part way.
    WriteFile(paths_.package + ".unverified.down", "half");
    env_.served.erase("/patch/v2.ovix.sig");  // this time the server has none
    Run();
    // The fake environment records no leftover files at the moment jobs start, so they were
    // cleared before anything was fetched.
    EXPECT_TRUE(env_.leftoversAtJobStart.empty());
    EXPECT_FALSE(fs::exists(paths_.package));
    EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
}

// A full disk on the package's signature stops the run at once. A signature job that cannot start
// stops it after the package, which stays in place with its signature and control copy but
// announces nothing.
TEST_F(SignedUpdateTest, DiskFullOrNoThreadForTheSignatureEndsTheRun) {
    env_.diskFull = {"/patch/v2.ovix.sig"};
    Run();
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg.sig", "job /patch/conupdate.cfg",
                            "job /patch/v2.ovix.sig", "diskfull"));
    EXPECT_TRUE(env_.reports.empty());

    env_.journal.clear();
    env_.diskFull.clear();
    env_.notStarted = {"/patch/Ovix.sig"};
    Run();
    // The launcher body is never fetched once its signature job could not start.
    EXPECT_THAT(env_.Jobs(),
                ElementsAre("/patch/conupdate.cfg.sig", "/patch/conupdate.cfg",
                            "/patch/v2.ovix.sig", "/patch/v2.ovix", "/patch/Ovix.sig"));
    // The launcher level stays at 7 because the launcher was never replaced.
    EXPECT_EQ(RecordedLauncher(), 7);
    EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("notify")));
    EXPECT_EQ(Files(), (std::vector<std::string>{"Download/update.ovix", "Download/update.ovix.cfg",
                                                 "Download/update.ovix.cfg.sig",
                                                 "Download/update.ovix.sig", "Ovix"}));
}

// A key that cannot be read stops the run before even the control file is fetched, leaving one
// report that names the control file's URL.
TEST_F(SignedUpdateTest, UnusableKeyRefusesWithoutFetching) {
    Run(sig::CUpdateKey::FromText("not a key", "test"));
    EXPECT_THAT(env_.Jobs(), ElementsAre()) << "not even the control file";
    ASSERT_EQ(env_.reports.size(), 1u);
    EXPECT_THAT(env_.reports[0], HasSubstr("refused http://updates.test/patch/conupdate.cfg: "));
    EXPECT_THAT(env_.reports[0], HasSubstr("not a usable Ed25519 key"));
    EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
    EXPECT_EQ(RecordedLauncher(), 7);
    EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
}

// The control file decides what is fetched at all: one that is not signed with the key,
// has run out, goes below the installed level or is too large fetches nothing.
TEST_F(SignedUpdateTest, RefusedControlFilesFetchNothing) {
    // std::function is used here because the lambdas capture this.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* report;  // nullptr: nothing reported (as without a server)
    } cases[] = {
        {"unsigned control file", [this] { env_.served.erase("/patch/conupdate.cfg.sig"); },
         nullptr},
        {"control file signed with another key",
         [this] {
             // The text changes without signing it again, so the served signature belongs to the
             // earlier control file and no longer matches.
             env_.served["/patch/conupdate.cfg"] =
                 testing::ReleaseControlFile(14, 8, {}, std::time(nullptr) + 86400);
         },
         "refused http://updates.test/patch/conupdate.cfg: the signature does not verify"},
        {"expired", [this] { PublishControl(13, 8, 1577836800); },
         "the update server's control file expired on 2020-01-01T00:00:00Z"},
        {"no expiry", [this] { PublishControl(13, 8, std::nullopt); },
         "the update server's control file names no expiry time; nothing was fetched"},
        {"below the installed level",
         [this] {
             // The installed level is raised above the server's 13. The loop writes 12 and 7 back
             // for each case.
             WriteFile(paths_.localControl, ControlFile(14, 7));
             PublishControl(13, 8, std::time(nullptr) + 86400);
         },
         "the update server's control file names patch level 13, below the installed 14; "
         "nothing was fetched"},
        {"larger than a control file can be",
         [this] {
             std::string& control = env_.served["/patch/conupdate.cfg"];
             // 70000 spaces go in before the closing tag and the padded text is signed again. The
             // signature is good, so only the 65536-byte limit refuses it.
             control.insert(control.find("</upcontrol>"), std::string(70000, ' '));
             env_.served["/patch/conupdate.cfg.sig"] = SignatureText(control);
         },
         "refused http://updates.test/patch/conupdate.cfg: it is larger than the 65536 bytes"},
        {"signature announcing more than a signature",
         [this] { env_.served["/patch/conupdate.cfg.sig"] += std::string(2000, ' '); },
         "refused http://updates.test/patch/conupdate.cfg: its signature is larger than 1024 "
         "bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(paths_.localControl, ControlFile(12, 7));
        // Republishing only the package signs a control file that still names the launcher kept in
        // named_ from the constructor.
        Publish("/patch/v2.ovix", "step package");
        c.spoil();
        env_.journal.clear();
        env_.reports.clear();
        Run();
        // Both "conupdate.cfg" and "conupdate.cfg.sig" start with this prefix, so this checks that
        // no other file was fetched.
        EXPECT_THAT(env_.Jobs(), ::testing::Each(::testing::StartsWith("/patch/conupdate.cfg")));
        EXPECT_FALSE(downloaded_);
        EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
        EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
        EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("diskfull")));
        if (c.report == nullptr) {
            EXPECT_TRUE(env_.reports.empty());
        } else {
            ASSERT_EQ(env_.reports.size(), 1u);
            EXPECT_THAT(env_.reports[0], HasSubstr(c.report));
        }
    }
}

// Good signatures are not enough: each file must be the one the control file names for the
// role it is fetched in, no larger than announced, and a launcher must be a program.
TEST_F(SignedUpdateTest, FilesMustBeWhatTheControlFileNamesForTheirRole) {
    const std::string zip = "PK\x03\x04 a signed package";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool packageTaken;
        const char* report;  // about the launcher, or the package when it is refused
    } cases[] = {
        {"signed package served as the launcher",
         [this, &zip] {
             // Published as the package, this content gets a good signature and a control entry in
             // the patch role.
             Publish("/patch/v2.ovix", zip);
             // Somebody on the way answers /patch/Ovix with the package and its signature.
             env_.served["/patch/Ovix"] = zip;
             // The launcher's signature verifies for these bytes, but the launcher entry names
             // another size and digest.
             env_.served["/patch/Ovix.sig"] = env_.served["/patch/v2.ovix.sig"];
         },
         true, "its size or SHA-512 differs from what the signed control file names"},
        {"release names a package as its launcher", [this, &zip] { Publish("/patch/Ovix", zip); },
         true, "it is not a program for this system"},
        {"launcher larger than announced",
         [this] {
             env_.served["/patch/Ovix"] += "more";
             // Signed again after the append, so the signature verifies. The control file still
             // names the shorter size.
             env_.served["/patch/Ovix.sig"] = SignatureText(env_.served["/patch/Ovix"]);
         },
         true, "it is larger than the"},
        {"release names no launcher",
         [this] {
             named_.erase("/patch/Ovix");
             // The control file is signed without a launcher entry, while /patch/Ovix and its
             // signature are still served.
             PublishControl(13, 8, std::time(nullptr) + 86400);
         },
         true, "names no size and SHA-512 for it in this role"},
        {"launcher signature announcing 2 KiB",
         [this] { env_.served["/patch/Ovix.sig"] += std::string(2048, '\n'); }, true,
         "its signature is larger than 1024 bytes"},
        {"package named in the full role only",
         [this] {
             // Only here is the package refused, so the single report is about the package, not
             // the launcher.
             named_["/patch/v2.ovix"].role = std::string(tagreader::kRoleFull);
             PublishControl(13, 8, std::time(nullptr) + 86400);
         },
         false, "refused http://updates.test/patch/v2.ovix: the signed control file names no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing named_ undoes the previous case's removed entry or changed role before both
        // files are published again.
        named_.clear();
        Publish("/patch/v2.ovix", "step package");
        Publish("/patch/Ovix", kNewLauncher);
        // The launcher file is written back so each case starts with the old one.
        WriteFile(paths_.launcher, "old launcher");
        c.spoil();
        env_.journal.clear();
        env_.reports.clear();
        // Removing the Download folder keeps an earlier case's package and control copy from
        // passing the existence checks.
        fs::remove_all(paths_.downloadFolder);
        Run();
        EXPECT_EQ(downloaded_, c.packageTaken);
        ASSERT_EQ(env_.reports.size(), 1u);
        EXPECT_THAT(env_.reports[0], HasSubstr(c.report));
        EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("diskfull")));
        if (c.packageTaken) {
            EXPECT_THAT(env_.reports[0], HasSubstr("refused http://updates.test/patch/Ovix: "));
            EXPECT_EQ(ReadFile(paths_.launcher), "old launcher") << "the old one stays";
            EXPECT_EQ(RecordedLauncher(), 7);
            // A package that was taken keeps its control copy even when the launcher is refused.
            EXPECT_TRUE(fs::exists(paths_.packageControl));
        } else {
            EXPECT_FALSE(fs::exists(paths_.package));
            EXPECT_FALSE(fs::exists(paths_.packageControl));
        }
    }
}

TEST_F(SignedUpdateTest, LauncherVersionOnlyGoesUp) {
    // The installed launcher level 9 is above the server's 8, so neither the launcher nor its
    // signature is fetched.
    WriteFile(paths_.localControl, ControlFile(12, 9));
    Run();
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg.sig", "/patch/conupdate.cfg",
                                         "/patch/v2.ovix.sig", "/patch/v2.ovix"));
    EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
    // The recorded level is not lowered to the server's 8.
    EXPECT_EQ(RecordedLauncher(), 9);
}

TEST_F(SignedUpdateTest, WithoutAKeyNoSignatureIsAskedFor) {
    // No ELF header, yet without a key it is installed: the program check shows up only in the
    // keyed runs.
    env_.served["/patch/Ovix"] = "unsigned launcher";
    env_.served["/patch/conupdate.cfg"] = ControlFile(13, 8);  // an old server's
    Run(sig::CUpdateKey());
    // Without a key no ".sig" resource is requested at all.
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg", "/patch/v2.ovix", "/patch/Ovix"));
    EXPECT_EQ(env_.sizeLimits["/patch/v2.ovix"], 0) << "no size is known without a release";
    EXPECT_EQ(ReadFile(paths_.launcher), "unsigned launcher");
    EXPECT_TRUE(downloaded_);
}

}  // namespace
}  // namespace ovix::updater
