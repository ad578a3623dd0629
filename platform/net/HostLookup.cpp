#include "platform/net/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
struct PendingLookup {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int result = EAI_AGAIN;
    in_addr address{};
};

}  // namespace

bool LookupIpv4(const std::string& host, int timeoutMs, in_addr* address, int* error) {
    *error = kWsaHOST_NOT_FOUND;
    if (::inet_pton(AF_INET, host.c_str(), address) == 1) {
        *error = kWsaNoError;
        return true;
    }
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host, lookup = CurrentLookup()] {
            in_addr found{};
            const int result = lookup(host, &found);
            std::lock_guard<std::mutex> hold(pending->lock);
            pending->result = result;
            pending->address = found;
            pending->done = true;
            pending->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        *error = kWsaTRY_AGAIN;  // no thread: no lookup
        return false;
    }
    std::unique_lock<std::mutex> hold(pending->lock);
    if (!pending->answered.wait_for(hold, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                    [&] { return pending->done; })) {
        *error = kWsaETIMEDOUT;
        return false;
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
    std::lock_guard<std::mutex> hold(gLookupLock);
    gLookup = std::move(lookup);
}

}  // namespace ovix::platform
