// One agent connected to the stand-in: its TCP stream, the frame assembler that cuts that
// stream, and two UDP sockets of its own through which its SIP and RTP reach the far
// addresses. Answers from the far side arrive on those sockets, so they go back to the agent
// they belong to. Unless media is turned off, the session also carries its calls' sound: SDP
// going out names a relay socket of the call, SDP coming in names the agent's RTP listener,
// and RTP is relayed between the two (CMediaCalls).
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/core/FrameAssembler.h"
#include "agent/core/TunnelFrame.h"
#include "agent/core/TunnelPacket.h"
#include "platform/sys/UniqueFd.h"
#include "tools/tunnelserver/BoundedByteQueue.h"
#include "tools/tunnelserver/FrameCounts.h"
#include "tools/tunnelserver/MediaCalls.h"
#include "tools/tunnelserver/SipMedia.h"
#include "tools/tunnelserver/TunnelServerOptions.h"

namespace ovix::tools {

class CAgentSession {
public:
    // Relay sockets of calls are bound to mediaHost.
    CAgentSession(int id, platform::CUniqueFd stream, const sockaddr_in& agentAddress,
                  const sockaddr_in& mediaHost, const TunnelServerOptions& options,
                  FrameCounts& counts);
    CAgentSession(const CAgentSession&) = delete;
    CAgentSession& operator=(const CAgentSession&) = delete;

    // Opens the two relay sockets on udpHost and asks the agent for its listener addresses.
    // False when the session cannot work and should be dropped.
    bool Start(const sockaddr_in& udpHost);

    // Appends the descriptors to watch (stream, SIP, RTP, then the calls' relays) and
    // returns how many.
    size_t AddPollFds(std::vector<pollfd>& fds) const;
    // Handles what poll reported for the count entries AddPollFds added; false when the
    // stream has ended or broken and the session is over.
    bool OnPoll(const pollfd* entries, size_t count);
    // Ends calls past their time limits.
    void ExpireCalls(CMediaCalls::Clock::time_point now) { calls_.Expire(now); }

    int Id() const { return id_; }

private:
    bool OnStreamReadable();
    bool OnStreamWritable();
    void HandlePacket(const agent::TunnelPacket& packet);
    void HandleControl(const agent::TunnelPacket& packet);
    void ForwardDatagram(int fd, bool hasTarget, const sockaddr_in& target,
                         const agent::TunnelPacket& packet);
    void SendDatagram(int fd, bool hasTarget, const sockaddr_in& target, const void* bytes,
                      size_t length);
    // Frames what arrived on a far-side socket for the agent; call: the call whose relay
    // socket it is, kept alive by it.
    void RelayFarDatagrams(int fd, bool sip, MediaCall* call = nullptr);
    void ForwardRtpFromAgent(const agent::TunnelPacket& packet);
    // The message as it goes on (SDP rewritten: towards the far side to the call's relay,
    // towards the agent to its RTP listener), or nothing when it passes unchanged.
    std::optional<std::string> CarryCall(std::string_view message, bool fromAgent);
    // Marks an answered call and ends calls on BYE, CANCEL and failed INVITEs.
    void FollowCallState(const SipFacts& facts);
    bool MediaOn() const { return options_.media && !options_.echo; }
    // Queues one whole frame for the agent; false (and counted as dropped) when the output
    // is full or the frame could not be built.
    bool QueueFrame(const uint8_t* frame, size_t length);
    bool FlushOutput();

    int id_;
    platform::CUniqueFd stream_;
    sockaddr_in agentAddress_;
    const TunnelServerOptions& options_;
    FrameCounts& counts_;
    platform::CUniqueFd sipSocket_;
    platform::CUniqueFd rtpSocket_;
    CMediaCalls calls_;
    // The agent's RTP listener as it reported it; SDP towards the agent names it.
    bool hasAgentRtp_ = false;
    std::string agentRtpHost_;
    uint16_t agentRtpPort_ = 0;
    agent::CFrameAssembler assembler_;
    CBoundedByteQueue output_;
    bool broken_ = false;  // a write failed; the session ends at the next readiness check
};

}  // namespace ovix::tools
