/*
 * Tests LookupIpv4 against a resolver function that the test installs with
 * SetHostLookupForTesting. CHeldResolver blocks every call on a condition variable until Open or
 * its destructor releases it. That lets a test make a lookup answer in time, outlast its time-out,
 * be cut short by an eventfd, or stay pending. The tests check that dotted quads are taken without
 * waiting on the resolver, that failures come back as Winsock numbers, and that pending lookups
 * are capped at kMaxPendingLookups.
 */
#include "platform/net/HostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/net/WinsockError.h"

namespace ovix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A resolver that answers only when the test lets it, and counts the lookups it was asked.
class CHeldResolver {
public:
    CHeldResolver() {
        // asked_ counts the calls now inside this function, so the destructor can wait until none
        // is left before it uninstalls the function.
        SetHostLookupForTesting([this](const std::string&, in_addr* address) {
            std::unique_lock<std::mutex> hold(lock_);
            ++asked_;
            // The wait gives up lock_ while blocked so that Open can set open_; the predicate also
            // covers an Open that came before the call.
            released_.wait(hold, [this] { return open_; });
            ::inet_pton(AF_INET, "192.0.2.7", address);
            --asked_;
            released_.notify_all();
            return 0;
        });
    }
    ~CHeldResolver() {
        std::unique_lock<std::mutex> hold(lock_);
        // Opening first lets the held calls return; without it the wait for asked_ == 0 below
        // would never end.
        open_ = true;
        released_.notify_all();
        // Every lookup thread has returned before the function it runs goes away.
        released_.wait(hold, [this] { return asked_ == 0; });
        hold.unlock();
        SetHostLookupForTesting(nullptr);
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable released_;
    bool open_ = false;
    int asked_ = 0;
};

// The held resolver would make any real lookup miss the 50 ms time-out, so success shows the
// dotted quad was taken directly; error starts at -1 to show that it is written.
TEST(HostLookup, DottedQuadIsTakenWithoutALookup) {
    CHeldResolver resolver;  // would hold any lookup past the time-out
    in_addr address{};
    int error = -1;
    ASSERT_TRUE(LookupIpv4("127.0.0.9", 50, &address, &error));
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(::inet_ntop(AF_INET, &address, text, sizeof text), "127.0.0.9");
    EXPECT_EQ(error, kWsaNoError);
}

TEST(HostLookup, ALookupThatDoesNotAnswerEndsAtTheTimeOut) {
    CHeldResolver resolver;
    in_addr address{};
    int error = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(LookupIpv4("updates.example", 300, &address, &error));
    const auto took = Clock::now() - start;
    EXPECT_EQ(error, kWsaETIMEDOUT);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(HostLookup, AnAnswerInTimeIsTaken) {
    CHeldResolver resolver;
    resolver.Open();
    in_addr address{};
    int error = -1;
    ASSERT_TRUE(LookupIpv4("updates.example", 5000, &address, &error));
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(::inet_ntop(AF_INET, &address, text, sizeof text), "192.0.2.7");
}

TEST(HostLookup, AWakeDescriptorEndsTheWaitAtOnce) {
    CHeldResolver resolver;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    std::thread stopper([wake] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t one = 1;
        // An eventfd write takes an 8-byte counter; adding 1 makes the descriptor readable, and it
        // stays so because nothing reads it.
        EXPECT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
    in_addr address{};
    int error = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(LookupIpv4("updates.example", 30000, wake, &address, &error));
    const auto took = Clock::now() - start;
    stopper.join();
    EXPECT_EQ(error, kWsaEINTR);
    EXPECT_LT(took, std::chrono::seconds(3));
    // Already signalled: the next lookup ends at once; a dotted quad still needs no wait.
    EXPECT_FALSE(LookupIpv4("updates.example", 30000, wake, &address, &error));
    EXPECT_EQ(error, kWsaEINTR);
    EXPECT_TRUE(LookupIpv4("127.0.0.3", 30000, wake, &address, &error));
    ::close(wake);
}

// Each 1 ms lookup times out but leaves its call held in the resolver. After kMaxPendingLookups of
// them, the next one is refused at once with kWsaTRY_AGAIN instead of waiting its 30 s.
TEST(HostLookup, UnansweredLookupsAreBoundedInNumber) {
    CHeldResolver resolver;
    in_addr address{};
    int error = 0;
    for (int i = 0; i < kMaxPendingLookups; ++i) {
        EXPECT_FALSE(LookupIpv4("updates.example", 1, &address, &error));
        EXPECT_EQ(error, kWsaETIMEDOUT);
    }
    const auto start = Clock::now();
    EXPECT_FALSE(LookupIpv4("updates.example", 30000, &address, &error));
    EXPECT_EQ(error, kWsaTRY_AGAIN);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    resolver.Open();
    // Once the resolver answers, the threads end and lookups are taken again.
    bool found = false;
    // Held calls end one after another once the resolver is open, so this tries up to 300 times,
    // 10 ms apart, until a lookup succeeds.
    for (int i = 0; i < 300 && !found; ++i) {
        found = LookupIpv4("updates.example", 1000, &address, &error);
        if (!found) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(found);
}

TEST(HostLookup, FailuresBecomeWinsockNumbers) {
    // EAI_NONAME from the resolver must come back as kWsaHOST_NOT_FOUND.
    SetHostLookupForTesting([](const std::string&, in_addr*) { return EAI_NONAME; });
    in_addr address{};
    int error = 0;
    EXPECT_FALSE(LookupIpv4("nowhere.example", 5000, &address, &error));
    EXPECT_EQ(error, kWsaHOST_NOT_FOUND);
    SetHostLookupForTesting(nullptr);
    // The system's own lookup of a name that cannot exist fails (quickly, without network).
    EXPECT_FALSE(LookupIpv4("no-such-host.invalid", 3000, &address, &error));
    EXPECT_NE(error, kWsaNoError);
}

}  // namespace
}  // namespace ovix::platform
