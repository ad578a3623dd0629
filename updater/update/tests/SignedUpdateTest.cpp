// The update procedure with a configured key: the signature of every installed file comes
// first, the file is moved into place only when it verifies, and a refused file leaves
// nothing behind, announces nothing and records nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/signature/FileSignature.h"
#include "common/tagreader/ControlFile.h"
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

class SignedUpdateTest : public ::testing::Test {
protected:
    SignedUpdateTest() : paths_(folder_.Path()) {
        Publish("/patch/v2.ovix", "step package");
        Publish("/patch/Ovix", "new launcher");
        env_.served["/patch/conupdate.cfg"] = ControlFile(13, 8);
        WriteFile(paths_.localControl, ControlFile(12, 7));
        WriteFile(paths_.launcher, "old launcher");
        ::chmod(paths_.launcher.c_str(), 0755);
    }

    // Serves `content` at `resource` with a good signature beside it.
    void Publish(const std::string& resource, const std::string& content) {
        env_.served[resource] = content;
        env_.served[resource + ".sig"] = SignatureText(content);
    }
    std::string SignatureText(const std::string& content) const {
        const std::string scratch = folder_.Path() + "/scratch";
        WriteFile(scratch, content);
        const auto signature = sig::SignFile(keys_.secretKey, scratch);
        fs::remove(scratch);
        return sig::ToBase64(*signature) + "\n";
    }

    void Run(sig::CUpdateKey key) {
        CUpdateProcedure procedure(folder_.Path(), testing::kServerUrl, env_,
                                   {3, std::chrono::milliseconds(1)}, std::move(key));
        procedure.RunUpdate();
        downloaded_ = procedure.PackageDownloaded();
    }
    void Run() { Run(sig::CUpdateKey::FromText(sig::ToBase64(keys_.publicKey), "test")); }

    int RecordedLauncher() const {
        int patch = -2;
        int launcher = 0;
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

    CTempFolder folder_;
    UpdatePaths paths_;
    CFakeEnvironment env_;
    sig::KeyPair keys_ = sig::GenerateKeyPair();
    bool downloaded_ = false;
};

TEST_F(SignedUpdateTest, SignaturesComeFirstAndGoodFilesAreInstalled) {
    Run();
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix.sig",
                            "job /patch/v2.ovix", "launcher?", "hold", "job /patch/Ovix.sig",
                            "job /patch/Ovix", "shortcut", "release", "notify"));
    EXPECT_TRUE(downloaded_);
    EXPECT_EQ(ReadFile(paths_.package), "step package");
    EXPECT_EQ(ReadFile(paths_.launcher), "new launcher");
    EXPECT_EQ(env_.launcherTemporaryMode, 0u) << "no temporary file before a body arrives";
    struct stat st {};
    ASSERT_EQ(::stat(paths_.launcher.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(RecordedLauncher(), 8);
    // The package's signature stays for the launcher's own check; nothing else is left.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Download/update.ovix", "Download/update.ovix.sig",
                                                 "Ovix"}));
    EXPECT_TRUE(env_.reports.empty());
}

TEST_F(SignedUpdateTest, RefusedFilesLeaveNothingBehind) {
    struct Case {
        const char* what;
        const char* reason;
        void (*spoil)(CFakeEnvironment&);
    } cases[] = {
        {"no signatures", "there is no signature",
         [](CFakeEnvironment& env) {
             env.served.erase("/patch/v2.ovix.sig");
             env.served.erase("/patch/Ovix.sig");
         }},
        {"changed files", "does not verify",
         [](CFakeEnvironment& env) {
             env.served["/patch/v2.ovix"] += "!";
             env.served["/patch/Ovix"] = "a launcher of somebody else's";
         }},
        {"swapped signatures", "does not verify",
         [](CFakeEnvironment& env) {
             std::swap(env.served["/patch/v2.ovix.sig"], env.served["/patch/Ovix.sig"]);
         }},
        {"garbage signatures", "malformed",
         [](CFakeEnvironment& env) {
             env.served["/patch/v2.ovix.sig"] = "<html>404</html>";
             env.served["/patch/Ovix.sig"] = env.served["/patch/Ovix.sig"].substr(0, 40);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env_.journal.clear();
        env_.reports.clear();
        Publish("/patch/v2.ovix", "step package");
        Publish("/patch/Ovix", "new launcher");
        c.spoil(env_);
        Run();
        EXPECT_FALSE(downloaded_);
        EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
        EXPECT_EQ(RecordedLauncher(), 7);
        EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
        EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("notify")));
        ASSERT_EQ(env_.reports.size(), 2u);
        EXPECT_THAT(env_.reports[0], HasSubstr("refused http://updates.test/patch/v2.ovix: "));
        EXPECT_THAT(env_.reports[0], HasSubstr(c.reason));
        EXPECT_THAT(env_.reports[1], HasSubstr("refused http://updates.test/patch/Ovix: "));
    }
}

TEST_F(SignedUpdateTest, MissingSignatureMeansTheFileIsNotFetchedAtAll) {
    env_.served.erase("/patch/v2.ovix.sig");
    Run();
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg", "/patch/v2.ovix.sig",
                                         "/patch/Ovix.sig", "/patch/Ovix"));
    EXPECT_FALSE(fs::exists(paths_.package));
    EXPECT_EQ(ReadFile(paths_.launcher), "new launcher") << "the launcher's own signature is good";
    EXPECT_EQ(RecordedLauncher(), 8);
}

TEST_F(SignedUpdateTest, LeftoversOfAnEarlierRunAreNotTakenForThisRunsFiles) {
    fs::create_directory(paths_.downloadFolder);
    // A signature and a staging file left by an interrupted run, matching each other.
    WriteFile(paths_.package + ".unverified", "older package");
    WriteFile(paths_.package + ".sig", SignatureText("older package"));
    WriteFile(paths_.package + ".unverified.down", "half");
    env_.served.erase("/patch/v2.ovix.sig");  // this time the server has none
    Run();
    EXPECT_TRUE(env_.leftoversAtJobStart.empty());
    EXPECT_FALSE(fs::exists(paths_.package));
    EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
}

TEST_F(SignedUpdateTest, DiskFullOrNoThreadForTheSignatureEndsTheRun) {
    env_.diskFull = {"/patch/v2.ovix.sig"};
    Run();
    EXPECT_THAT(env_.journal,
                ElementsAre("job /patch/conupdate.cfg", "job /patch/v2.ovix.sig", "diskfull"));
    EXPECT_TRUE(env_.reports.empty());

    env_.journal.clear();
    env_.diskFull.clear();
    env_.notStarted = {"/patch/Ovix.sig"};
    Run();
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg", "/patch/v2.ovix.sig",
                                         "/patch/v2.ovix", "/patch/Ovix.sig"));
    EXPECT_EQ(RecordedLauncher(), 7);
    EXPECT_THAT(env_.journal, ::testing::Not(::testing::Contains("notify")));
    EXPECT_EQ(Files(), (std::vector<std::string>{"Download/update.ovix", "Download/update.ovix.sig",
                                                 "Ovix"}));
}

TEST_F(SignedUpdateTest, UnusableKeyRefusesWithoutFetching) {
    Run(sig::CUpdateKey::FromText("not a key", "test"));
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg"));
    ASSERT_EQ(env_.reports.size(), 2u);
    EXPECT_THAT(env_.reports[0], HasSubstr("not a usable Ed25519 key"));
    EXPECT_EQ(ReadFile(paths_.launcher), "old launcher");
    EXPECT_EQ(RecordedLauncher(), 7);
    EXPECT_EQ(Files(), std::vector<std::string>{"Ovix"});
}

TEST_F(SignedUpdateTest, WithoutAKeyNoSignatureIsAskedFor) {
    env_.served["/patch/Ovix"] = "unsigned launcher";
    Run(sig::CUpdateKey());
    EXPECT_THAT(env_.Jobs(), ElementsAre("/patch/conupdate.cfg", "/patch/v2.ovix", "/patch/Ovix"));
    EXPECT_EQ(ReadFile(paths_.launcher), "unsigned launcher");
    EXPECT_TRUE(downloaded_);
}

}  // namespace
}  // namespace ovix::updater
