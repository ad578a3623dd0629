// The stand-in's own small part: the bounded output queue that must never split a frame.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tools/tunnelserver/BoundedByteQueue.h"

namespace ovix::tools {
namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(BoundedByteQueueTest, RefusesWholeFramesBeyondCapacityAndKeepsOrderAcrossConsumes) {
    CBoundedByteQueue queue(10);
    const auto first = Bytes(6, 0);
    const auto second = Bytes(6, 100);
    EXPECT_TRUE(queue.Append(first.data(), first.size()));
    EXPECT_FALSE(queue.Append(second.data(), second.size()));  // 12 > 10: nothing stored
    EXPECT_EQ(6u, queue.Size());

    queue.Consume(4);  // a partial write
    EXPECT_TRUE(queue.Append(second.data(), second.size()));
    ASSERT_EQ(8u, queue.Size());
    const std::vector<uint8_t> expected = {4, 5, 100, 101, 102, 103, 104, 105};
    EXPECT_EQ(expected, std::vector<uint8_t>(queue.Data(), queue.Data() + queue.Size()));

    queue.Consume(100);  // more than held: empties it
    EXPECT_TRUE(queue.Empty());
    const auto full = Bytes(10, 7);
    EXPECT_TRUE(queue.Append(full.data(), full.size()));
    EXPECT_EQ(full, std::vector<uint8_t>(queue.Data(), queue.Data() + queue.Size()));
}

TEST(BoundedByteQueueTest, LongRunOfPartialWritesNeverLosesOrRepeatsBytes) {
    CBoundedByteQueue queue(64);
    std::vector<uint8_t> written;
    uint8_t next = 0;
    for (int round = 0; round < 1000; ++round) {
        const auto frame = Bytes(static_cast<size_t>(round % 13) + 1, next);
        if (queue.Append(frame.data(), frame.size())) {
            next = static_cast<uint8_t>(next + frame.size());
        }
        const size_t take = std::min(queue.Size(), static_cast<size_t>(round % 7));
        written.insert(written.end(), queue.Data(), queue.Data() + take);
        queue.Consume(take);
    }
    written.insert(written.end(), queue.Data(), queue.Data() + queue.Size());
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(i), written[i]) << "at byte " << i;
    }
}

}  // namespace
}  // namespace ovix::tools
