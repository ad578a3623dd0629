#include "platform/net/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/net/SocketCalls.h"
#include "platform/net/WinsockError.h"

namespace ovix::platform {
namespace {

int SystemLookup(const std::string& host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (result != 0) {
        return result;
    }
    if (answer == nullptr) {
        return EAI_NONAME;
    }
    *address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
    ::freeaddrinfo(answer);
    return 0;
}

std::mutex gLookupLock;
HostLookupFunction gLookup;  // guarded by gLookupLock; empty: the system's

HostLookupFunction CurrentLookup() {
    std::lock_guard<std::mutex> hold(gLookupLock);
    return gLookup ? gLookup : HostLookupFunction(SystemLookup);
}

// What the lookup thread and the waiting caller share; whichever lets go last frees it.
// The thread makes answerFd readable when it is done, so the caller can wait for the answer
// and for its own wake descriptor in one poll.
struct PendingLookup {
    PendingLookup() : answerFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PendingLookup() {
        if (answerFd >= 0) {
            ::close(answerFd);
        }
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;

    const int answerFd;
    std::mutex lock;
    bool done = false;
    int result = EAI_AGAIN;
    in_addr address{};
};

// Lookup threads that have not returned yet: a resolver that never answers must not
// collect threads without end.
std::atomic<int> gPending{0};

void Answer(PendingLookup& pending, int result, const in_addr& found) {
    {
        std::lock_guard<std::mutex> hold(pending.lock);
        pending.result = result;
        pending.address = found;
        pending.done = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(pending.answerFd, &one, sizeof one);
}

}  // namespace

bool LookupIpv4(const std::string& host, int timeoutMs, in_addr* address, int* error) {
    return LookupIpv4(host, timeoutMs, -1, address, error);
}

bool LookupIpv4(const std::string& host, int timeoutMs, int wakeFd, in_addr* address, int* error) {
    *error = kWsaHOST_NOT_FOUND;
    if (::inet_pton(AF_INET, host.c_str(), address) == 1) {
        *error = kWsaNoError;
        return true;
    }
    auto pending = std::make_shared<PendingLookup>();
    if (pending->answerFd < 0 || gPending.fetch_add(1) >= kMaxPendingLookups) {
        if (pending->answerFd >= 0) {
            gPending.fetch_sub(1);
        }
        *error = kWsaTRY_AGAIN;
        return false;
    }
    try {
        std::thread([pending, host, lookup = CurrentLookup()] {
            in_addr found{};
            const int result = lookup(host, &found);
            Answer(*pending, result, found);
            gPending.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        gPending.fetch_sub(1);
        *error = kWsaTRY_AGAIN;  // no thread: no lookup
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(pending->lock);
            if (pending->done) {
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *error = kWsaETIMEDOUT;
            return false;
        }
        bool woken = false;
        // Rounded up, so the last wait does not spin on a sub-millisecond rest.
        WaitForSocketOrWake(pending->answerFd, POLLIN, wakeFd, static_cast<int>(left.count()) + 1,
                            nullptr, &woken);
        if (woken) {
            *error = kWsaEINTR;
            return false;
        }
    }
    if (pending->result != 0) {
        *error = WinsockErrorFromResolver(pending->result);
        return false;
    }
    *address = pending->address;
    *error = kWsaNoError;
    return true;
}

void SetHostLookupForTesting(HostLookupFunction lookup) {
    {
        std::lock_guard<std::mutex> hold(gLookupLock);
        gLookup = std::move(lookup);
    }
    // A lookup thread started under the replaced function may not have called it yet; the
    // test's object behind it must not go before that thread is done (bounded: a test
    // whose lookups never return fails anyway).
    for (int i = 0; i < 10000 && gPending.load() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace ovix::platform
