// Stop signals arrive through the descriptor, one at a time, and never end the process.
#include "platform/sys/StopSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace ovix::platform {
namespace {

TEST(StopSignalsTest, PendingSignalsAreTakenThroughTheDescriptorOneAtATime) {
    CStopSignals signals({SIGUSR2});
    ASSERT_TRUE(signals.IsValid());
    EXPECT_EQ(0, signals.Take());  // nothing pending: no wait

    // Blocked in this thread, so the signals stay pending for the descriptor.
    ASSERT_EQ(0, ::raise(SIGUSR2));
    pollfd entry = {signals.Fd(), POLLIN, 0};
    ASSERT_EQ(1, ::poll(&entry, 1, 2000));
    EXPECT_EQ(SIGUSR2, signals.Take());
    EXPECT_EQ(0, signals.Take());

    ASSERT_EQ(0, ::raise(SIGTERM));
    EXPECT_EQ(SIGTERM, signals.Wait());
}

}  // namespace
}  // namespace ovix::platform
