// Packages made by the zip tools operators use: every one installs the same files with the
// same modes and the same level, and leaves nothing stray (no copy of the top-level folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "launcher/core/PackageExtractor.h"
#include "launcher/tests/PackageFixture.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::launcher {
namespace {

using namespace test;
namespace fs = std::filesystem;
using updater::testing::FolderListing;

void WriteWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes);
    ::chmod(path.c_str(), mode);
}

TEST(ZipToolsTest, PackagesOfEveryCommonToolInstallAlike) {
    CProgramFolder base;
    const std::string source = base.Path() + "/source";
    const std::string top = source + "/ovix";
    std::string large;
    for (int i = 0; i < 20000; ++i) {
        large += "line " + std::to_string(i * 7919 % 1000) + "\n";
    }
    WriteWithMode(top + "/Ovixmain", "#!/bin/sh\necho main\n", 0755);
    WriteWithMode(top + "/lib/libovix.so", large, 0644);
    WriteWithMode(top + "/share/notes/private.txt", "mine", 0600);
    WriteWithMode(top + "/conupdate.cfg",
                  "<upcontrol>\r\n  <patch version=\"13\"/>\r\n</upcontrol>\r\n", 0644);
    fs::permissions(top + "/share", fs::perms(0750), fs::perm_options::replace);
    const auto expected = FolderListing(top);

    for (const char* variant : {"zip-r", "zip-rD", "bsdtar", "7z", "python-stored",
                                "python-deflated", "python-descriptors", "python-zip64"}) {
        SCOPED_TRACE(variant);
        const std::string package = base.Path() + "/" + variant + ".zip";
        const std::string command = "python3 '" OVIX_ZIP_TOOL_SCRIPT "' " + std::string(variant) +
                                    " '" + source + "' ovix '" + package + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string target = base.Path() + "/installed-" + variant;
        CPackageExtractor extractor;
        ASSERT_TRUE(extractor.OpenArchive(package));
        ASSERT_TRUE(extractor.SetTargetFolder(target));
        ASSERT_TRUE(extractor.ExtractAll());
        EXPECT_EQ(extractor.LastOutcome().failed, 0);
        EXPECT_TRUE(extractor.LastOutcome().controlFileInstalled);
        auto installed = FolderListing(target);
        // Folders are made with the usual mode; their own mode is not taken from a package.
        installed.erase("share");
        auto wanted = expected;
        wanted.erase("share");
        EXPECT_EQ(installed, wanted);
        EXPECT_TRUE(fs::is_directory(target + "/share"));
    }
}

}  // namespace
}  // namespace ovix::launcher
