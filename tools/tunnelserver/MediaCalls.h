// The calls of one agent whose sound the tunnel server relays. Each call has a UDP relay
// socket of its own: the far end sends its RTP there (the server wrote that address into the
// SDP it passed on), and the softphone's RTP leaves from it towards the far end's media
// address. A call ends with BYE, CANCEL or a failed INVITE; the table holds at most
// kMaxCalls (the oldest gives way) and forgets a call that has been quiet for kIdleLimit or
// has lasted kAgeLimit.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/UniqueFd.h"

namespace ovix::tools {

struct MediaCall {
    std::string callId;
    platform::CUniqueFd relay;
    sockaddr_in relayAddress{};
    bool hasFar = false;
    sockaddr_in far{};       // the far end's audio address from its SDP
    uint16_t phonePort = 0;  // the softphone's RTP port from its SDP; 0 while unknown
    // The Port field of the agent's RTP frames of this call (the softphone's source port),
    // written back into the frames towards the agent; 0 before the first one.
    uint16_t agentPort = 0;
    bool answered = false;  // a 2xx to the INVITE passed
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastActive;
};

class CMediaCalls {
public:
    static constexpr size_t kMaxCalls = 8;
    static constexpr std::chrono::seconds kIdleLimit{60};
    static constexpr std::chrono::hours kAgeLimit{4};

    using Clock = std::chrono::steady_clock;

    // Relay sockets are bound to relayHost (port 0: a free one each).
    explicit CMediaCalls(const sockaddr_in& relayHost) : relayHost_(relayHost) {}

    MediaCall* Find(const std::string& callId);
    // The existing call or a new one with its relay socket; null when no socket can be had.
    MediaCall* FindOrOpen(const std::string& callId, Clock::time_point now);
    // The call whose softphone sends from port; with one call only, that one.
    MediaCall* ForPhonePort(uint16_t port);
    void Close(const std::string& callId);
    // Ends calls past their limits; returns how many.
    size_t Expire(Clock::time_point now);

    size_t Size() const { return calls_.size(); }
    MediaCall& At(size_t index) { return *calls_[index]; }
    const MediaCall& At(size_t index) const { return *calls_[index]; }

private:
    sockaddr_in relayHost_;
    std::vector<std::unique_ptr<MediaCall>> calls_;  // oldest first, at most kMaxCalls
};

}  // namespace ovix::tools
