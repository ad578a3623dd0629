/*
 * Checks AppendLine in a fresh folder under /tmp. Each line gets a newline and the file is created
 * with mode 0600. A file past the size limit moves to a ".old" name before the next line. A
 * symbolic link or a missing folder makes the append fail.
 */
#include "platform/sys/FileWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovix::platform {
namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileWriteTest, AppendedLinesStayBelowTheSizeInTwoFiles) {
    char tmpl[] = "/tmp/ovix-filewrite-XXXXXX";
    const std::string folder = ::mkdtemp(tmpl);
    const std::string log = folder + "/update.log";

    ASSERT_TRUE(AppendLine(log, "first", 10));
    ASSERT_TRUE(AppendLine(log, "second", 10));
    EXPECT_EQ(Read(log), "first\nsecond\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Past 10 bytes, the file moves aside before the next line.
    ASSERT_TRUE(AppendLine(log, "third", 10));
    // After "first\nsecond\n" (13 bytes, over the limit of 10), the next append renames the log to
    // update.log.old and starts a new file.
    EXPECT_EQ(Read(log), "third\n");
    EXPECT_EQ(Read(log + ".old"), "first\nsecond\n");
    ASSERT_TRUE(AppendLine(log, "fourth line", 10));
    ASSERT_TRUE(AppendLine(log, "fifth", 10));
    // The second rotation replaces the earlier .old file.
    EXPECT_EQ(Read(log + ".old"), "third\nfourth line\n");
    EXPECT_EQ(Read(log), "fifth\n");

    // A symbolic link in the log's place is not followed.
    std::filesystem::remove(log);
    std::filesystem::create_symlink(folder + "/elsewhere", log);
    EXPECT_FALSE(AppendLine(log, "x", 10));
    // The link's target must not be created through the link.
    EXPECT_FALSE(std::filesystem::exists(folder + "/elsewhere"));
    EXPECT_FALSE(AppendLine(folder + "/missing/update.log", "x", 10));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ovix::platform
