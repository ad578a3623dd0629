// The extractor against hostile and damaged packages: nothing lands outside the program
// folder, a link is never followed, a damaged entry leaves the old file, and the control file
// records the new version only after a complete installation.
#include "launcher/core/PackageExtractor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/PendingPackage.h"
#include "launcher/tests/PackageFixture.h"
#include "platform/sys/RegularFile.h"

namespace ovix::launcher {
namespace {

using namespace test;

const std::string kOldControl = "<upcontrol>\n  <patch version=\"12\"/>\n</upcontrol>\n";
const std::string kNewControl = "<upcontrol>\n  <patch version=\"13\"/>\n</upcontrol>\n";

// A program folder with an installed version, inside a base folder that must stay untouched.
class ExtractorTest : public testing::Test {
protected:
    // Each test starts with the old control file and keep.dll installed and an empty folder beside
    // the program folder. ExpectOldInstallationIntact compares against exactly this state.
    void SetUp() override {
        WriteFile(Programs() + "/conupdate.cfg", kOldControl);
        WriteFile(Programs() + "/keep.dll", "old dll");
        std::filesystem::create_directory(Outside());
    }
    std::string Programs() const { return programs_.Path(); }
    // A sibling of the program folder, reached through "..", so an entry that climbs one level out
    // lands here. An empty Tree(Outside()) proves that nothing escaped.
    std::string Outside() const { return programs_.Path() + "/../outside"; }
    std::string Package() const { return programs_.Path() + "/Download/update.ovix"; }

    // Installs the package into the program folder as RUN does.
    CPackageExtractor::Outcome Install() {
        // A fresh extractor on each call, so nothing carries over between loop iterations. The
        // checks are non-fatal, so the outcome is still returned when a step fails and the
        // caller's own expectations still run.
        CPackageExtractor extractor;
        EXPECT_TRUE(extractor.OpenArchive(Package()));
        EXPECT_TRUE(extractor.SetTargetFolder(Programs()));
        EXPECT_TRUE(extractor.ExtractAll());
        return extractor.LastOutcome();
    }
    // Any path below the program folder that still contains the staging marker fails the check, as
    // does any file found outside the program folder.
    void ExpectOldInstallationIntact() {
        EXPECT_EQ(ReadFile(Programs() + "/conupdate.cfg"), kOldControl) << "version not advanced";
        EXPECT_EQ(ReadFile(Programs() + "/keep.dll"), "old dll");
        for (const std::string& path : Tree(Programs())) {
            EXPECT_EQ(path.find(".ovix-staged"), std::string::npos) << "left behind: " << path;
        }
        EXPECT_TRUE(Tree(Outside()).empty()) << "written outside the program folder";
    }

    CProgramFolder programs_;
};

// Each hostile entry is packed between a safe file and a new control file. Exactly that one entry
// must be refused, the safe file must still go in, and the control file must be held back because
// the installation was not complete.
TEST_F(ExtractorTest, UnsafeEntriesAreWrittenNowhereAndHoldBackTheVersion) {
    const std::vector<PackageEntry> hostile = {
        File("/" + Outside().substr(1) + "/abs", "x"),
        File("pkg/../../outside/up", "x"),
        File("pkg/../programs/../outside/up2", "x"),
        File("pkg\\..\\..\\outside\\bs", "x"),
        File("pkg/C:/x", "x"),
        File("pkg//double", "x"),
        Folder("pkg/../../outside/dir/"),
        Link("pkg/link", "/etc/passwd"),
        Link("pkg/keep.dll", "../outside/target"),
        // "#" becomes a zero byte once written: a name that lands as the control file while
        // every check saw another one.
        File("pkg/conupdate.cfg#txt", kNewControl),
        File("pkg/keep.dll\x1B[2J", "x"),
        File("pkg/\xFF\xFE.dll", "x"),
    };
    // Every iteration rewrites the same package and installs into the same program folder, so
    // good.txt from an earlier round stays. Reading back "good" still holds, and
    // ExpectOldInstallationIntact re-checks the old state each time.
    for (const PackageEntry& bad : hostile) {
        SCOPED_TRACE(testing::PrintToString(bad.name));
        WritePackage(Package(),
                     {File("pkg/good.txt", "good"), bad, File("pkg/conupdate.cfg", kNewControl)});
        // Only the control-file-with-# entry contains this text, so for every other case this call
        // changes nothing. Both strings are 17 bytes, so the name lengths stored in the headers
        // stay valid. The explicit length is needed because a C string would stop at the embedded
        // zero.
        ReplaceInPackage(Package(), "conupdate.cfg#txt", std::string("conupdate.cfg\0txt", 17));
        const CPackageExtractor::Outcome outcome = Install();
        // Exactly one refusal: the safe file and the real control file must not be counted, and a
        // hostile entry that is refused twice would also fail here.
        EXPECT_EQ(outcome.refused, 1);
        EXPECT_FALSE(outcome.controlFileInstalled);
        EXPECT_EQ(ReadFile(Programs() + "/good.txt"), "good") << "the safe entries still go in";
        // The entry's "pkg/" top-level folder is dropped on install, so a followed link would
        // appear directly under the program folder.
        EXPECT_FALSE(std::filesystem::is_symlink(Programs() + "/link"));
        ExpectOldInstallationIntact();
    }
}

// A folder link and a file link, both pointing outside, already sit where the package writes.
// Installing must replace each link with a real folder or file. Outside must still hold only
// target.ini, with its contents unchanged, which shows that neither a.so nor the new settings went
// through a link.
TEST_F(ExtractorTest, LinksAlreadyInTheProgramFolderAreReplacedNeverFollowed) {
    std::filesystem::create_directory_symlink(Outside(), Programs() + "/plugins");
    WriteFile(Outside() + "/target.ini", "outside");
    std::filesystem::create_symlink(Outside() + "/target.ini", Programs() + "/settings.ini");
    WritePackage(Package(), {File("pkg/plugins/a.so", "plugin"), File("pkg/settings.ini", "new"),
                             File("pkg/conupdate.cfg", kNewControl)});
    const CPackageExtractor::Outcome outcome = Install();
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_TRUE(outcome.controlFileInstalled);
    EXPECT_EQ(Tree(Outside()), std::vector<std::string>{"target.ini"});
    EXPECT_EQ(ReadFile(Outside() + "/target.ini"), "outside");
    EXPECT_FALSE(std::filesystem::is_symlink(Programs() + "/plugins"));
    EXPECT_FALSE(std::filesystem::is_symlink(Programs() + "/settings.ini"));
    EXPECT_EQ(ReadFile(Programs() + "/plugins/a.so"), "plugin");
    EXPECT_EQ(ReadFile(Programs() + "/settings.ini"), "new");
    EXPECT_EQ(ReadFile(Programs() + "/conupdate.cfg"), kNewControl);
}

// Offset of the first byte of `marker` in the package file.
size_t OffsetOf(const std::string& bytes, const std::string& marker) {
    // When the marker is absent, a failure is recorded and npos is still returned to the caller.
    const size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos);
    return at;
}

TEST_F(ExtractorTest, DamagedPackagesLeaveTheOldFilesAndTheOldVersion) {
    // 100000 bytes, so the byte 5000 past the "new dll " marker lies well inside this entry's
    // data.
    const std::string big(100000, 'd');  // stored, so a flipped byte is plain data
    // The entries are rebuilt for every case because each case damages its own freshly written
    // package. keep.dll comes first, so its failure must hold back the control file that follows
    // it.
    auto entries = [&] {
        PackageEntry stored = File("pkg/keep.dll", "new dll " + big);
        stored.level = 0;
        return std::vector<PackageEntry>{stored, File("pkg/conupdate.cfg", kNewControl)};
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        // Whether OpenArchive should accept the damaged package. A package cut in half loses its
        // end, where the zip format keeps its central directory, so it cannot be opened.
        bool opens;
    };
    const Case cases[] = {
        {"a flipped byte in the data (CRC)",
         [&] {
             std::string bytes = ReadFile(Package());
             bytes[OffsetOf(bytes, "new dll ") + 5000] ^= 0x01;
             WriteFile(Package(), bytes);
         },
         true},
        {"a flipped byte hidden by a declared size larger than the data (no CRC check)",
         [&] {
             std::string bytes = ReadFile(Package());
             bytes[OffsetOf(bytes, "new dll ") + 5000] ^= 0x01;
             WriteFile(Package(), bytes);
             DeclareSize(Package(), "pkg/keep.dll", 200000);
         },
         true},
        {"a declared size smaller than the data",
         [&] { DeclareSize(Package(), "pkg/keep.dll", 1000); }, true},
        {"a package cut short",
         [&] {
             const std::string bytes = ReadFile(Package());
             WriteFile(Package(), bytes.substr(0, bytes.size() / 2));
         },
         false},
    };
    // Each case must leave the program folder exactly as SetUp made it, so the cases share one
    // folder. failed == 1 is keep.dll alone; the control file is then held back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePackage(Package(), entries());
        c.damage();
        CPackageExtractor extractor;
        // A fatal check, because an extractor that failed to open cannot go on.
        ASSERT_EQ(extractor.OpenArchive(Package()), c.opens);
        if (c.opens) {
            extractor.SetTargetFolder(Programs());
            EXPECT_TRUE(extractor.ExtractAll());
            EXPECT_EQ(extractor.LastOutcome().failed, 1);
            EXPECT_FALSE(extractor.LastOutcome().controlFileInstalled);
        }
        ExpectOldInstallationIntact();
    }
}

// A write that fails half-way, as on a full disk: the file size limit makes write() fail
// with EFBIG once a file would pass it (SIGXFSZ ignored meanwhile).
class CFileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler so the destructor can restore both. Only the
    // soft limit is lowered and the hard limit is kept. SIGXFSZ is ignored because its default
    // action ends the process; with it ignored, write() fails with EFBIG instead.
    explicit CFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

// The limit is 40000 bytes. keep.dll (300000) and part.bin (50000) both pass it, and small.txt (4
// bytes) fits, so failed == 2 and only small.txt is replaced. part.bin keeps "old part".
TEST_F(ExtractorTest, AWriteFailingHalfWayLeavesTheOldFileAndTheOldVersion) {
    // keep.dll fails while its data streams out; part.bin fits the write block and fails only
    // when the block goes out as it is put in place.
    WriteFile(Programs() + "/part.bin", "old part");
    WritePackage(
        Package(),
        {File("pkg/keep.dll", std::string(300000, 'n')), File("pkg/small.txt", "fits"),
         File("pkg/part.bin", std::string(50000, 'p')), File("pkg/conupdate.cfg", kNewControl)});
    CPackageExtractor extractor;
    ASSERT_TRUE(extractor.OpenArchive(Package()));
    ASSERT_TRUE(extractor.SetTargetFolder(Programs()));
    {
        // The limit only holds inside this block, so the helpers that read and write afterwards
        // run without it.
        const CFileSizeLimit limit(40000);
        EXPECT_TRUE(extractor.ExtractAll());
    }
    EXPECT_EQ(extractor.LastOutcome().failed, 2);
    EXPECT_EQ(ReadFile(Programs() + "/small.txt"), "fits");
    EXPECT_EQ(ReadFile(Programs() + "/part.bin"), "old part");
    ExpectOldInstallationIntact();
}

// Ovixmain keeps the entry's 0755. The entry's 04755 arrives as 0755, with the set-user-ID bit
// dropped. private.key comes from a DOS entry with no mode, so it keeps the replaced file's 0600.
// fresh.txt has no mode and no earlier file, so it gets 0644.
TEST_F(ExtractorTest, ModesComeFromTheEntryElseFromTheReplacedFileElse0644) {
    WriteFile(Programs() + "/private.key", "old");
    ASSERT_EQ(::chmod((Programs() + "/private.key").c_str(), 0600), 0);
    WritePackage(Package(), {File("pkg/Ovixmain", "#!/bin/sh\n", S_IFREG | 0755),
                             File("pkg/setuid", "x", S_IFREG | 04755),
                             DosFile("pkg/private.key", "new"), DosFile("pkg/fresh.txt", "f")});
    Install();
    const std::pair<const char*, mode_t> expected[] = {
        {"Ovixmain", 0755}, {"setuid", 0755}, {"private.key", 0600}, {"fresh.txt", 0644}};
    for (const auto& [name, mode] : expected) {
        struct stat info {};
        ASSERT_EQ(::stat((Programs() + "/" + name).c_str(), &info), 0) << name;
        // Masking with 07777 strips the file-type bits of st_mode, leaving the permission and
        // special bits to compare.
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
    }
}

// The later control entry, in another top-level folder and in upper case, is the one installed,
// under the lower-case name. The exact Tree listing shows that neither an upper-case file nor the
// first entry's staged copy remains. The package is still present because only the extractor ran.
TEST_F(ExtractorTest, TheLastControlFileEntryWinsAndGoesInOnlyWithEverythingElse) {
    WritePackage(Package(), {File("pkg/conupdate.cfg", "first"), File("pkg/a.txt", "a"),
                             File("other/CONUPDATE.CFG", kNewControl)});
    const CPackageExtractor::Outcome outcome = Install();
    EXPECT_TRUE(outcome.controlFileInstalled);
    EXPECT_EQ(ReadFile(Programs() + "/conupdate.cfg"), kNewControl);
    EXPECT_FALSE(programs_.Has("CONUPDATE.CFG"));
    EXPECT_EQ(Tree(Programs()), (std::vector<std::string>{"Download", "Download/update.ovix",
                                                          "a.txt", "conupdate.cfg", "keep.dll"}))
        << "the first control file's staged copy is gone";
}

// The descriptor is opened before the rename. rename replaces the directory entry, but an open
// descriptor keeps referring to the file it opened, so extracting from it installs the checked
// contents and never evil.so.
TEST_F(ExtractorTest, TheOpenPackageIsInstalledWhateverItsNameNowNames) {
    WritePackage(Package(),
                 {File("pkg/keep.dll", "signed dll"), File("pkg/conupdate.cfg", kNewControl)});
    platform::CUniqueFd checked;
    ASSERT_EQ(platform::OpenRegularFileForReading(Package(), checked),
              platform::RegularFileOpen::kOpen);
    // Another package put in its place by name after the check, as a watcher would.
    WritePackage(Programs() + "/swap.ovix",
                 {File("pkg/keep.dll", "unsigned dll"), File("pkg/evil.so", "evil")});
    std::filesystem::rename(Programs() + "/swap.ovix", Package());
    CPackageExtractor extractor;
    ASSERT_TRUE(extractor.OpenArchive(checked));
    ASSERT_TRUE(extractor.SetTargetFolder(Programs()));
    EXPECT_TRUE(extractor.ExtractAll());
    EXPECT_EQ(ReadFile(Programs() + "/keep.dll"), "signed dll");
    EXPECT_FALSE(programs_.Has("evil.so"));
    EXPECT_EQ(ReadFile(Programs() + "/conupdate.cfg"), kNewControl);
}

// Two staged leftovers, at the root and in sub, are removed and counted. .ovix-settings stays, so
// the match is on the staging prefix, not on ".ovix-". The leftover reached through the "linked"
// folder link stays, so the walk does not descend through links.
TEST_F(ExtractorTest, StagedFilesOfAKilledInstallationAreRemovedAndNothingElse) {
    for (const char* leftover : {".ovix-staged-4242-0", "sub/.ovix-staged-4242-7"}) {
        WriteFile(Programs() + "/" + leftover, "half");
    }
    WriteFile(Programs() + "/sub/.ovix-settings", "kept");
    std::filesystem::create_directory_symlink(Outside(), Programs() + "/linked");
    WriteFile(Outside() + "/.ovix-staged-1-1", "not ours");
    EXPECT_EQ(platform::RemoveStagedLeftovers(Programs()), 2);
    // recursive_directory_iterator does not follow folder links by default, so "linked" is listed
    // but its contents are not.
    EXPECT_EQ(Tree(Programs()), (std::vector<std::string>{"conupdate.cfg", "keep.dll", "linked",
                                                          "sub", "sub/.ovix-settings"}));
    EXPECT_TRUE(std::filesystem::exists(Outside() + "/.ovix-staged-1-1"));
}

TEST_F(ExtractorTest, ThePatchLevelIsThatOfTheControlFileThePackageWouldInstall) {
    struct Case {
        const char* what;
        std::vector<PackageEntry> entries;
        std::optional<int> level;
    };
    // The later entry wins even though it holds the older level, hence 12. An entry one folder
    // deeper than the top level is no control file. No control entry, or one without a version,
    // gives nullopt.
    const Case cases[] = {
        {"one control file", {File("pkg/a", "a"), File("pkg/conupdate.cfg", kOldControl)}, 12},
        {"the last of two, any letter case",
         {File("pkg/conupdate.cfg", kNewControl), File("x/CONUPDATE.cfg", kOldControl)},
         12},
        {"a notice copy's name is no control file",
         {File("pkg/sub/conupdate.cfg", kOldControl)},
         std::nullopt},
        {"none", {File("pkg/a", "a")}, std::nullopt},
        {"no level in it", {File("pkg/conupdate.cfg", "<upcontrol/>")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePackage(Package(), c.entries);
        platform::CUniqueFd package;
        ASSERT_EQ(platform::OpenRegularFileForReading(Package(), package),
                  platform::RegularFileOpen::kOpen);
        EXPECT_EQ(PackagePatchLevel(package), c.level);
    }
}

}  // namespace
}  // namespace ovix::launcher
