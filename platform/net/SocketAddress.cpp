/*
 * Parses and prints IPv4 "HOST:PORT" text. ParseHostPort splits at the last colon, checks the port
 * with ParsePort and hands the host to LookupIpv4, which converts a dotted address at once and
 * bounds a name lookup by kLookupTimeoutMs; the formatters go the other way through inet_ntop.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "platform/net/HostLookup.h"

namespace ovix::platform {

namespace {

bool ParsePort(const std::string& text, uint16_t& port) {
    // Five digits at most keeps the accumulation far from overflow; leading zeros pass, so "00080"
    // is 80, while "65536" fails the range check below.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// Names on a tool's command line: a slow resolver must not hold the start forever.
constexpr int kLookupTimeoutMs = 10000;

bool ResolveHost(const std::string& host, in_addr& result) {
    int error = 0;
    return LookupIpv4(host, kLookupTimeoutMs, &result, &error);
}

}  // namespace

bool ParseHostPort(const std::string& text, uint16_t defaultPort, sockaddr_in& address) {
    // The last colon splits, so "host:8080" gives host "host" and port 8080; "host:" fails on the
    // empty port and ":80" on the empty host.
    const auto colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    uint16_t port = defaultPort;
    if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), port)) {
        return false;
    }
    if (host.empty()) {
        return false;
    }
    sockaddr_in parsed{};
    parsed.sin_family = AF_INET;
    parsed.sin_port = htons(port);
    if (!ResolveHost(host, parsed.sin_addr)) {
        return false;
    }
    // The caller's address is written only once parsing and resolving have both succeeded.
    address = parsed;
    return true;
}

std::string FormatHost(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return text;
}

std::string FormatHostPort(const sockaddr_in& address) {
    return FormatHost(address) + ":" + std::to_string(ntohs(address.sin_port));
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace ovix::platform
