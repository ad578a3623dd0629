// The stack's data folder (configuration, log, saved state) on the real stack: made private,
// an own folder that was open to others closed, and a folder that is a link or belongs to
// another user refused instead of used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ipc/tests/TempFolder.h"
#include "webcall/linphone/LinphoneRtcClient.h"

namespace ovix::webcall {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(LinphoneDataFolder, PrivateFolderAndLogAndRefusals) {
    platform::test::CTempFolder temp;
    const std::string base = temp.Path();
    std::filesystem::create_directory(base + "/elsewhere");
    std::filesystem::create_directory_symlink(base + "/elsewhere", base + "/link");
    std::filesystem::create_directory(base + "/open");
    ::chmod((base + "/open").c_str(), 0755);
    const bool root = ::geteuid() == 0;
    if (root) {
        std::filesystem::create_directory(base + "/foreign");
        ASSERT_EQ(::chown((base + "/foreign").c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string folder;
        bool accepted;
    } cases[] = {
        {base + "/new/ringlet/", true},
        {base + "/open/", true},
        {base + "/link/", false},
        {base + "/foreign/", false},
    };
    for (const Case& c : cases) {
        if (!root && c.folder == base + "/foreign/") {
            continue;  // only root can give a folder to another user
        }
        LinphoneClientOptions options;
        options.dataFolder = c.folder;
        CLinphoneRtcClient client(options);
        EXPECT_EQ(client.Initialize() == kRtcOk, c.accepted) << c.folder;
        if (c.accepted) {
            EXPECT_EQ(ModeOf(c.folder), 0700u) << c.folder;
            if (c.folder == cases[0].folder) {  // the log file is the first client's, per process
                EXPECT_EQ(ModeOf(client.LogFile()), 0600u) << client.LogFile();
            }
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.folder + "linphonerc")) << c.folder;
        }
        client.Shutdown();
    }
}

}  // namespace
}  // namespace ovix::webcall
