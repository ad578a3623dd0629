#include "agent/ui/LogLineQueue.h"

#include <gtest/gtest.h>

namespace ovix::agent {
namespace {

TEST(LogLineQueue, SignalsFirstLineOnlyAndDropsOldestWhenFull) {
    CLogLineQueue queue(3);
    EXPECT_TRUE(queue.Push("1"));
    EXPECT_FALSE(queue.Push("2"));
    EXPECT_FALSE(queue.Push("3"));
    EXPECT_FALSE(queue.Push("4"));
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(queue.TakeAll(), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_TRUE(queue.TakeAll().empty());
    EXPECT_TRUE(queue.Push("5"));  // empty again: the next drain must be scheduled
}

TEST(LogLineQueue, IsBoundedByBytesAndCutsLongLines) {
    CLogLineQueue queue(4096, 5000);
    const std::string frame(65535, 'x');  // one line per flooding frame
    for (int i = 0; i < 100; ++i) {
        queue.Push(frame);
    }
    const auto lines = queue.TakeAll();
    size_t bytes = 0;
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), CLogLineQueue::kMaxLineBytes);
        EXPECT_EQ(line.substr(line.size() - 3), "\xE2\x80\xA6");
        bytes += line.size();
    }
    EXPECT_LE(bytes, 5000u);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(queue.Dropped(), 98u);

    // A line larger than the whole byte budget still gets through, alone.
    CLogLineQueue tiny(10, 100);
    tiny.Push("a");
    tiny.Push(std::string(500, 'b'));
    EXPECT_EQ(tiny.TakeAll().size(), 1u);
}

TEST(LogLineQueue, CutNeverSplitsACharacter) {
    // "连" is three bytes: a cut inside it backs up to its first byte.
    struct Case {
        std::string line;
        size_t max;
        std::string expected;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    const Case cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"abcdefghijk", 10, "abcdefg" + ellipsis},
        {"ab连接到", 7, "ab" + ellipsis},    // keep 4 bytes would split 连
        {"ab连接到", 8, "ab连" + ellipsis},  // keep 5: 连 whole
        {"abcdef", 2, ellipsis},             // no room: the mark alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutLogLine(c.line, c.max), c.expected) << c.line << " " << c.max;
    }
}

}  // namespace
}  // namespace ovix::agent
