// The local ports that sent RTP to the agent lately, with the address each sent from. With
// several calls through the one RTP listener, a frame from the server names in its Port field
// the softphone port it is for; this table tells where that port is, so each call's sound
// goes back to its own sender instead of to whichever sent last.
//
// Written by the RTP listener's workers and read by the tunnel's dispatch worker; one lock
// over a small fixed table (no allocation on the media path).
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "agent/core/Lock.h"

namespace ovix::agent {

class CRecentSenders {
public:
    using Clock = std::chrono::steady_clock;
    // A port that sent nothing for this long no longer counts as a call's.
    static constexpr std::chrono::seconds kFreshFor{60};
    // Ports remembered at once; the one heard from longest ago gives way.
    static constexpr std::size_t kCapacity = 64;

    // Notes that from sent a datagram at now.
    void Note(const sockaddr_in& from, Clock::time_point now);
    // The address that sent from portNetworkOrder within kFreshFor before now; false when
    // none did.
    bool Find(std::uint16_t portNetworkOrder, Clock::time_point now, sockaddr_in* address);
    // Forgets every port (a new relay start).
    void Clear();

private:
    struct Entry {
        sockaddr_in address{};
        Clock::time_point seen{};
        bool used = false;
    };
    CLock lock_;
    std::array<Entry, kCapacity> entries_{};  // guarded by lock_
};

}  // namespace ovix::agent
