// The bounded connect on 127.0.0.1: a listener that answers, one that is gone, and one
// whose full accept queue leaves the request unanswered until the time-out or a wake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/net/LoopbackAddress.h"
#include "platform/net/SocketCalls.h"
#include "platform/net/WinsockError.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::platform {
namespace {

using std::chrono::steady_clock;

// Port 0 lets the system choose the port. The descriptor is invalid when bind or listen fails, so
// the tests' ASSERT on IsValid stops them.
CUniqueFd Listener(int backlog) {
    CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in local = LoopbackAddress(0);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd.Get(), backlog) != 0) {
        fd.Reset();
    }
    return fd;
}

// There is no SOCK_NONBLOCK here because the tests check that ConnectWithTimeout puts blocking
// mode back.
CUniqueFd BlockingSocket() {
    return CUniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

TEST(ConnectWithTimeoutTest, ConnectsOrReportsTheRefusalAndKeepsTheSocketsBlockingMode) {
    const CUniqueFd listener = Listener(4);
    ASSERT_TRUE(listener.IsValid());
    const CUniqueFd client = BlockingSocket();
    EXPECT_EQ(kWsaNoError,
              ConnectWithTimeout(client.Get(), LoopbackAddress(BoundPort(listener.Get())), 2000));
    EXPECT_EQ(0, ::fcntl(client.Get(), F_GETFL) & O_NONBLOCK);

    std::uint16_t gonePort = 0;
    {
        // The listener closes at the end of this block, so its port refuses connections
        // afterwards.
        const CUniqueFd gone = Listener(1);
        gonePort = BoundPort(gone.Get());
    }
    const CUniqueFd refused = BlockingSocket();
    EXPECT_EQ(kWsaECONNREFUSED, ConnectWithTimeout(refused.Get(), LoopbackAddress(gonePort), 2000));
}

TEST(ConnectWithTimeoutTest, AnUnansweredRequestEndsAtTheTimeOutOrAtOnceOnAWake) {
    // With the accept queue full the kernel drops further connection requests.
    const CUniqueFd listener = Listener(0);
    ASSERT_TRUE(listener.IsValid());
    const sockaddr_in to = LoopbackAddress(BoundPort(listener.Get()));
    // The sockets are kept open so the queue stays full; up to 16 connects fill it until one is
    // left unanswered and times out after 300 ms.
    std::vector<CUniqueFd> queued;
    int result = kWsaNoError;
    for (int i = 0; i < 16 && result == kWsaNoError; ++i) {
        queued.push_back(BlockingSocket());
        result = ConnectWithTimeout(queued.back().Get(), to, 300);
    }
    ASSERT_EQ(kWsaETIMEDOUT, result);

    // An initial value of 1 makes the eventfd readable at once, so the connect must end with 10004
    // well before its 5 s bound.
    const CUniqueFd wake(::eventfd(1, EFD_CLOEXEC));  // already signalled
    const CUniqueFd woken = BlockingSocket();
    const auto start = steady_clock::now();
    EXPECT_EQ(kWsaEINTR, ConnectWithTimeout(woken.Get(), to, 5000, wake.Get()));
    // 3 s is far below the 5 s time-out, so passing shows that the wake, not the clock, ended the
    // wait.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace ovix::platform
