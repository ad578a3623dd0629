// What the tunnel connection hands its received packets and its log line to.
#pragma once

#include <string_view>

#include "agent/core/TunnelPacket.h"

namespace ovix::agent {

class ITunnelOwner {
public:
    virtual ~ITunnelOwner() = default;
    // One cut frame, on the dispatch worker (or, see below, on the poll thread); the packet
    // is freed after the call.
    virtual void OnPacket(const TunnelPacket& packet) = 0;
    // True when OnPacket never waits (non-blocking sends, a log that never blocks): then a
    // packet that arrives while the dispatch worker has nothing is handled on the poll
    // thread at once, sparing the hand-off. An owner that may wait keeps every packet on
    // the dispatch worker, so the connection is read on meanwhile.
    virtual bool OnPacketNeverWaits() const { return false; }
    // A progress line for the log (the broken-connection line), on the poll thread.
    virtual void Log(std::string_view line) = 0;
};

}  // namespace ovix::agent
