// The release tool: a complete signed patch set whose patch package holds only what changed,
// refusals before anything is left behind, and its own check catching what a client would
// refuse.
#include "tools/ovixpack/Release.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/signature/FileSignature.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"
#include "launcher/core/PackageExtractor.h"
#include "platform/sys/ExecutableKind.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::tools {
namespace {

namespace fs = std::filesystem;
using updater::testing::FolderListing;
using updater::testing::ReadFile;
using updater::testing::WriteFile;

// Lists a package's entry names in the order minizip walks them. A package that cannot be opened
// starts the loop at end-of-list and so yields an empty list, which the expected lists then fail
// against. Each name is cut to 511 bytes so the zeroed last byte keeps it terminated.
std::vector<std::string> Entries(const std::string& package) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(package.c_str());
    for (int at = zip != nullptr ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; at == UNZ_OK;
         at = unzGoToNextFile(zip)) {
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    if (zip != nullptr) {
        unzClose(zip);
    }
    return names;
}

class ReleaseTest : public ::testing::Test {
protected:
    // Every test starts from the same two release folders. RefusedInputsLeaveNoPatchSet calls
    // Prepare again for each case to undo the previous case's damage.
    ReleaseTest() { Prepare(); }

    // Two releases' program folders, a key, and options for the new release.
    void Prepare() {
        // Prepare runs again inside one fixture, so the spoiled files and the output of an earlier
        // case must be removed before rebuilding.
        for (const std::string& folder : {Old(), New(), Out()}) {
            fs::remove_all(folder);
        }
        // Both releases start with the same four files. The lines after this loop make the new
        // folder differ in content (changed.txt), by an added file, by permission only
        // (lib/mode.so) and by launcher. That leaves lib/same.so as the one file a patch may skip.
        for (const std::string& folder : {Old(), New()}) {
            WriteFile2(folder + "/Ovix", updater::testing::NativeProgram("launcher"), 0755);
            WriteFile2(folder + "/lib/same.so", std::string(50000, 's'), 0644);
            WriteFile2(folder + "/lib/mode.so", "mode", 0644);
            WriteFile2(folder + "/changed.txt", "old", 0644);
        }
        WriteFile2(New() + "/changed.txt", "new", 0644);
        WriteFile2(New() + "/added.txt", "added", 0644);
        ::chmod((New() + "/lib/mode.so").c_str(), 0755);
        // The launcher also differs, yet it never appears in a package's entries; it is expected
        // beside the packages as Out()/Ovix instead.
        WriteFile2(New() + "/Ovix", updater::testing::NativeProgram("launcher 8"), 0755);
        // The public half is kept for CheckRelease. The secret half is written as base64 plus a
        // newline, the same form ovix-sign keygen writes.
        const auto pair = signature::GenerateKeyPair();
        publicKey_ = pair.publicKey;
        WriteFile(Key(), signature::ToBase64(pair.secretKey) + "\n");
        options_ = {};
        options_.newFolder = New();
        options_.previousFolder = Old();
        options_.outFolder = Out();
        options_.secretKeyFile = Key();
        // Level 13 and launcher 8 are read back out of conupdate.cfg by the first test.
        options_.patchLevel = 13;
        options_.launcherVersion = 8;
        // Three notices are needed because a refusal case grows notices[2].
        options_.notices = {"简体", "繁體", "English"};
    }
    // chmod runs after the write so the file ends with exactly the given mode whatever WriteFile
    // created it with.
    static void WriteFile2(const std::string& path, const std::string& bytes, mode_t mode) {
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, bytes);
        ::chmod(path.c_str(), mode);
    }
    std::string Old() const { return folder_.Path() + "/old"; }
    std::string New() const { return folder_.Path() + "/new"; }
    std::string Out() const { return folder_.Path() + "/out"; }
    std::string Key() const { return folder_.Path() + "/secret.key"; }
    // Runs the tool's own check with the same level and launcher version the release was made
    // with; an empty list means nothing was found.
    std::vector<std::string> Problems() const {
        return CheckRelease(Out(), publicKey_, options_.patchLevel, options_.launcherVersion);
    }

    updater::testing::CTempFolder folder_;
    signature::PublicKey publicKey_{};
    ReleaseOptions options_;
};

TEST_F(ReleaseTest, PatchSetIsCompleteSignedAndThePatchHoldsOnlyChanges) {
    ASSERT_TRUE(MakeRelease(options_));
    // The full package holds every file but the launcher under the ovix/ prefix, with the control
    // file as the last entry.
    EXPECT_EQ(Entries(Out() + "/v1.ovix"),
              (std::vector<std::string>{"ovix/added.txt", "ovix/changed.txt", "ovix/lib/mode.so",
                                        "ovix/lib/same.so", "ovix/conupdate.cfg"}))
        << "the launcher goes by its own role";
    // Only lib/same.so is missing from the patch package: it is identical in bytes and mode in
    // both folders.
    EXPECT_EQ(Entries(Out() + "/v2.ovix"),
              (std::vector<std::string>{"ovix/added.txt", "ovix/changed.txt", "ovix/lib/mode.so",
                                        "ovix/conupdate.cfg"}));
    EXPECT_EQ(ReadFile(Out() + "/Ovix"), ReadFile(New() + "/Ovix"));
    EXPECT_TRUE(platform::IsNativeExecutable(Out() + "/Ovix"));

    int level = 0;
    int launcher = 0;
    ASSERT_TRUE(tagreader::ReadControlFile(Out() + "/conupdate.cfg", level, launcher));
    EXPECT_EQ(level, 13);
    EXPECT_EQ(launcher, 8);
    const auto release = tagreader::ReadReleaseManifest(ReadFile(Out() + "/conupdate.cfg"));
    ASSERT_TRUE(release.expires);
    // The manifest expires about 30 days (2,592,000 seconds) after the release was made, allowing
    // 60 seconds for the test's own run time.
    EXPECT_NEAR(static_cast<double>(*release.expires - std::time(nullptr)), 30 * 86400.0, 60);
    // Each role must name its file, record the size and SHA-512 of the bytes actually written, and
    // have a .sig beside it.
    for (const auto& [role, name] :
         {std::pair{tagreader::kRoleFull, "v1.ovix"}, std::pair{tagreader::kRolePatch, "v2.ovix"},
          std::pair{tagreader::kRoleLauncher, "Ovix"}}) {
        SCOPED_TRACE(name);
        const tagreader::ReleaseFile* file = release.Find(role);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->name, name);
        const auto digest = signature::DigestFile(Out() + "/" + name);
        EXPECT_EQ(file->size, digest->size);
        EXPECT_EQ(file->sha512, digest->sha512);
        EXPECT_TRUE(fs::exists(Out() + "/" + name + ".sig"));
    }
    EXPECT_TRUE(fs::exists(Out() + "/conupdate.cfg.sig"));
    // An untouched release must pass its own check.
    EXPECT_TRUE(Problems().empty());

    // Without a previous release the patch package is the whole folder.
    options_.previousFolder.clear();
    // A fresh output folder is needed because Out() now holds files, and a folder that holds files
    // is refused.
    options_.outFolder = folder_.Path() + "/first";
    ASSERT_TRUE(MakeRelease(options_));
    // With no previous folder, the patch package equals the full package entry for entry.
    EXPECT_EQ(Entries(options_.outFolder + "/v2.ovix"), Entries(Out() + "/v1.ovix"));
}

TEST_F(ReleaseTest, RefusedInputsLeaveNoPatchSet) {
    // Each case damages one input, so a failure points at one rule: the launcher, file names, a
    // source entry clashing with conupdate.cfg in all but letter case, notice size, key, level,
    // links, pipes and validity.
    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"launcher that is no program",
         [this] { WriteFile(New() + "/Ovix", "PK\x03\x04 not a program"); }},
        {"no launcher", [this] { fs::remove(New() + "/Ovix"); }},
        {"name the launcher refuses", [this] { WriteFile(New() + "/notes: 2024.txt", "x"); }},
        {"control file in the source", [this] { WriteFile(New() + "/ConUpdate.cfg", "x"); }},
        {"notice past 64 KiB", [this] { options_.notices[2] = std::string(65536, 'n'); }},
        {"no secret key", [this] { WriteFile(Key(), "nonsense"); }},
        {"level 0", [this] { options_.patchLevel = 0; }},
        {"a link", [this] { fs::create_symlink("lib/same.so", New() + "/link.so"); }},
        {"a pipe", [this] { ::mkfifo((New() + "/lib/pipe").c_str(), 0644); }},
        {"valid for 367 days", [this] { options_.validDays = 367; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepare resets options_ to its defaults as well as the folders, so spoils do not pile up
        // from case to case.
        Prepare();
        c.spoil();
        EXPECT_FALSE(MakeRelease(options_));
        // A refused release may leave no output folder or an empty one, but never partial files.
        EXPECT_TRUE(!fs::exists(Out()) || fs::is_empty(Out()));
    }
}

TEST_F(ReleaseTest, AnOutFolderThatHoldsFilesIsLeftAlone) {
    // The output folder is not empty beforehand, so the release is refused and the existing file
    // must survive byte for byte.
    WriteFile2(Out() + "/keep.txt", "mine", 0644);
    EXPECT_FALSE(MakeRelease(options_));
    EXPECT_EQ(ReadFile(Out() + "/keep.txt"), "mine");
}

TEST_F(ReleaseTest, TheCheckFindsWhatAClientWouldRefuse) {
    // The release is built once; each case restores it from the clean copy before spoiling it, so
    // the cases stay independent.
    ASSERT_TRUE(MakeRelease(options_));
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* problem;
    } cases[] = {
        {"package swapped for the launcher",
         [this] {
             // The launcher is replaced by the patch package together with that package's genuine
             // signature. The signature still verifies, so only the manifest comparison can catch
             // it.
             fs::copy_file(Out() + "/v2.ovix", Out() + "/Ovix",
                           fs::copy_options::overwrite_existing);
             fs::copy_file(Out() + "/v2.ovix.sig", Out() + "/Ovix.sig",
                           fs::copy_options::overwrite_existing);
         },
         "Ovix is not the file the control file names"},
        {"patch package changed after signing",
         [this] {
             // Flipping the lowest bit of one byte after signing must make the signature check
             // fail.
             std::string bytes = ReadFile(Out() + "/v2.ovix");
             bytes[bytes.size() / 2] ^= 1;
             WriteFile(Out() + "/v2.ovix", bytes);
         },
         "v2.ovix: the signature does not verify"},
        {"control file without its signature", [this] { fs::remove(Out() + "/conupdate.cfg.sig"); },
         "conupdate.cfg"},
    };
    const std::string clean = folder_.Path() + "/clean";
    // fs::copy without the recursive option copies only the top level, which is where every file
    // of the patch set sits.
    fs::copy(Out(), clean);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clean copy cannot be copied over existing files without an overwrite option, so
        // Out() is removed first.
        fs::remove_all(Out());
        fs::copy(clean, Out());
        c.spoil();
        const auto problems = Problems();
        ASSERT_FALSE(problems.empty());
        bool named = false;
        // A substring match lets each case name a short, distinctive piece of the expected
        // message.
        for (const std::string& problem : problems) {
            named = named || problem.find(c.problem) != std::string::npos;
        }
        // If no problem matches, the first problem found is printed to show what the check said
        // instead.
        EXPECT_TRUE(named) << problems.front();
    }
}

// A 12 installation patched to 13 holds exactly what a fresh 13 installation holds: files
// and whole folders gone since 12 are removed, a renamed file is there under its new name
// only, and the files the patch does not carry stay as they were.
TEST_F(ReleaseTest, APatchedInstallationEqualsAFreshOne) {
    // Files only in the old release: a single file, a folder tree two levels deep, a file moved
    // into a subfolder with the same bytes, and a name that changes only in letter case.
    WriteFile2(Old() + "/lib/gone.so", "gone", 0644);
    WriteFile2(Old() + "/plugins/old/a.so", "a", 0644);
    WriteFile2(Old() + "/plugins/old/deeper/b.so", "b", 0644);
    WriteFile2(Old() + "/doc/readme.txt", "same text", 0644);
    WriteFile2(New() + "/doc/notes/readme.txt", "same text", 0644);  // moved
    WriteFile2(Old() + "/Case.txt", "case", 0644);
    WriteFile2(New() + "/case.txt", "case", 0644);  // renamed in letter case only
    // The ASSERTs inside this lambda end only the lambda, not the test, so a failed install is
    // recorded and the comparisons below still run.
    const auto install = [](const std::string& package, const std::string& folder) {
        launcher::CPackageExtractor extractor;
        ASSERT_TRUE(extractor.OpenArchive(package));
        ASSERT_TRUE(extractor.SetTargetFolder(folder));
        extractor.KeepLauncherVersion(7);
        ASSERT_TRUE(extractor.ExtractAll());
        EXPECT_EQ(extractor.LastOutcome().failed, 0);
        EXPECT_TRUE(extractor.LastOutcome().controlFileInstalled);
    };

    // Release 12 is a full release of the old folder with launcher 7, built into its own output
    // folder.
    ReleaseOptions twelve = options_;
    twelve.newFolder = Old();
    twelve.previousFolder.clear();
    twelve.outFolder = folder_.Path() + "/out12";
    twelve.patchLevel = 12;
    twelve.launcherVersion = 7;
    ASSERT_TRUE(MakeRelease(twelve));
    ASSERT_TRUE(MakeRelease(options_));

    const std::string patched = folder_.Path() + "/patched";
    const std::string fresh = folder_.Path() + "/fresh";
    // patched receives 12's full package and then 13's patch; fresh receives only 13's full
    // package.
    install(twelve.outFolder + "/v1.ovix", patched);
    // This proves the nested plugin file existed before patching, so its absence afterwards shows
    // that the patch removed it.
    ASSERT_TRUE(fs::exists(patched + "/plugins/old/deeper/b.so"));
    install(Out() + "/v2.ovix", patched);
    install(Out() + "/v1.ovix", fresh);

    EXPECT_EQ(FolderListing(patched), FolderListing(fresh));
    EXPECT_FALSE(fs::exists(patched + "/plugins"));
    EXPECT_FALSE(fs::exists(patched + "/Case.txt"));
    EXPECT_EQ(ReadFile(patched + "/case.txt"), "case");
    int level = 0;
    int launcher = 0;
    ASSERT_TRUE(tagreader::ReadControlFile(patched + "/conupdate.cfg", level, launcher));
    EXPECT_EQ(level, 13);
    // The installed control file keeps the 7 given to KeepLauncherVersion rather than the
    // release's 8, because installing a package does not replace the launcher.
    EXPECT_EQ(launcher, 7) << "the launcher is no part of a package";
}

}  // namespace
}  // namespace ovix::tools
