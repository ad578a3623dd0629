// The local RTP listener: five workers hand each datagram to the owner with its source
// port, and SendToPort answers the local port a frame names (the last sender when that
// port has not sent RTP lately).
//
// A datagram shorter than an RTP header (a keep-alive, or a local flood of tiny ones) is
// passed on within a small budget a second, and neither becomes the last sender nor takes a
// port's place: it cannot turn the way back away from a call, and a flood of them costs the
// agent their reads, not a frame and a write each.
#pragma once

#include <cstdint>
#include <string_view>

#include "agent/core/PeerListener.h"
#include "agent/core/RateBudget.h"
#include "agent/core/RecentSenders.h"

namespace ovix::agent {

class CRtpServerSock final : public CPeerListener {
public:
    static constexpr int kWorkers = 5;
    // Fixed part of an RTP header; shorter datagrams are no call's media.
    static constexpr std::size_t kRtpHeaderSize = 12;
    // Receive buffer asked for: the system charges each datagram far more than its bytes
    // (about 1 KiB for a 1-byte one), so a burst of tiny ones fills the default buffer and
    // the calls' frames behind them are dropped before a worker sees them.
    static constexpr int kReceiveBufferBytes = 4 << 20;
    // Short datagrams passed on a second, all senders together (keep-alives come every
    // few seconds per call); the rest are dropped as they are read.
    static constexpr int kShortDatagramsPerSecond = 100;

    // owner may be null (datagrams are then read and dropped); it is not owned.
    CRtpServerSock(IListenerOwner* owner, std::uint16_t bufferSize);
    ~CRtpServerSock() override;

    // Binds to address and port and starts the workers; Open's result.
    int OpenAt(std::string_view address, std::uint16_t port);
    int Close() override;

    // Sends one datagram to the local port (host order, as a frame's Port field reads) when
    // that port sent RTP within the last minute, else to the last sender; -1 when neither
    // is known.
    long SendToPort(std::uint16_t port, const std::uint8_t* bytes, std::size_t length);
    // Forgets the ports heard so far.
    void ForgetSenders() { senders_.Clear(); }

protected:
    void OnReceive(int socket) override;

private:
    CRecentSenders senders_;
    CRateBudget shortDatagrams_{kShortDatagramsPerSecond};
};

}  // namespace ovix::agent
