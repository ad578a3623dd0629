// Stop signals arrive through a descriptor and never end the process: blocked and taken one
// at a time, or caught by a handler that writes to a pipe.
#include "platform/sys/StopSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "platform/sys/StopSignalPipe.h"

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

TEST(StopSignalsTest, ThePipeIsReadableAfterACaughtSignalUntilAcknowledged) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the handler, not a mask, takes it here
    CStopSignalPipe pipe;
    ASSERT_GE(pipe.Fd(), 0);
    pollfd entry = {pipe.Fd(), POLLIN, 0};
    EXPECT_EQ(0, ::poll(&entry, 1, 0));

    ASSERT_EQ(0, ::raise(SIGTERM));  // handled before raise returns
    EXPECT_EQ(1, ::poll(&entry, 1, 2000));
    pipe.Acknowledge();
    EXPECT_EQ(0, ::poll(&entry, 1, 0));
}

}  // namespace
}  // namespace ovix::platform
