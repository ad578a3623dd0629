// Name lookup of a host's first IPv4 address with a bound on its time. The system's lookup
// has no time-out of its own, so it runs on a thread of its own that the caller stops
// waiting for when the time is up (or when told to stop); that thread then ends by itself
// when the lookup returns. At most kMaxPendingLookups such threads exist at once.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

namespace ovix::platform {

// The lookup itself: 0 and the address, or a getaddrinfo() error code.
using HostLookupFunction = std::function<int(const std::string& host, in_addr* address)>;

// A dotted quad is converted at once, without any lookup. A name is looked up and waited for
// at most timeoutMs. True with the first IPv4 address; false with a Windows Sockets number in
// *error: 10060 (timed out) when the lookup did not answer in time, 11001..11004 when it
// failed.
bool LookupIpv4(const std::string& host, int timeoutMs, in_addr* address, int* error);

// As above, and the wait also ends as soon as wakeFd becomes readable (an eventfd or pipe that
// another thread signals to stop the caller): false with 10004 (interrupted). A negative wakeFd
// is left out. With kMaxPendingLookups lookups still unanswered, fails at once with 11002.
inline constexpr int kMaxPendingLookups = 16;
bool LookupIpv4(const std::string& host, int timeoutMs, int wakeFd, in_addr* address, int* error);

// Replaces the system's lookup (tests play a resolver that never answers); null restores it.
// Returns when every lookup thread started before has returned (waits up to 10 s), so the
// replaced function's objects can go.
void SetHostLookupForTesting(HostLookupFunction lookup);

}  // namespace ovix::platform
