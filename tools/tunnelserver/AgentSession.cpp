/*
 * Bridges one agent's stream connection to UDP: bytes read from the stream are assembled into
 * packets and sent out of the session's SIP and RTP sockets, and datagrams arriving there are
 * framed and queued back to the agent. With media relaying on, SDP audio in SIP is rewritten so
 * each call's RTP passes through a relay socket of its own, and calls are opened and closed by
 * following Call-ID, BYE, CANCEL and INVITE answers. The owner calls Start once, then on each
 * round gathers descriptors with AddPollFds and hands the same entries to OnPoll. Outgoing frames
 * wait in a bounded buffer that is flushed after relaying and whenever the stream is writable.
 */
#include "tools/tunnelserver/AgentSession.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>

#include <array>

#include "platform/net/LoopbackSockets.h"
#include "platform/net/SocketAddress.h"
#include "tools/tunnelserver/OutputLine.h"

namespace ovix::tools {

namespace {

// Enough for a few seconds of a busy call; beyond it frames for a stalled agent are dropped.
constexpr size_t kOutputCapacity = 1 << 20;
// With kReadsPerEvent, at most 64 × 8192 = 524,288 stream bytes are read per readiness event.
constexpr size_t kStreamReadSize = 8192;
// The largest payload a frame's 16-bit Length can describe.
constexpr size_t kMaxPayload = agent::kMaxFramePayload;
// Reads per readiness event, so one busy socket cannot starve the others.
constexpr int kReadsPerEvent = 64;

}  // namespace

CAgentSession::CAgentSession(int id, platform::CUniqueFd stream, const sockaddr_in& agentAddress,
                             const sockaddr_in& mediaHost, const TunnelServerOptions& options,
                             FrameCounts& counts)
    : id_(id),
      stream_(std::move(stream)),
      agentAddress_(agentAddress),
      options_(options),
      counts_(counts),
      calls_(mediaHost),
      output_(kOutputCapacity) {}

// The order is fixed: stream, SIP, RTP, then one entry per call relay. OnPoll relies on indexes 0
// to 2. POLLOUT is asked for only while output is queued, so poll does not wake for an idle
// writable stream.
size_t CAgentSession::AddPollFds(std::vector<pollfd>& fds) const {
    const short streamEvents = static_cast<short>(POLLIN | (output_.Empty() ? 0 : POLLOUT));
    fds.push_back({stream_.Get(), streamEvents, 0});
    fds.push_back({sipSocket_.Get(), POLLIN, 0});
    fds.push_back({rtpSocket_.Get(), POLLIN, 0});
    for (size_t i = 0; i < calls_.Size(); ++i) {
        fds.push_back({calls_.At(i).relay.Get(), POLLIN, 0});
    }
    return 3 + calls_.Size();
}

// Works through the entries that AddPollFds produced, in this order: UDP sides first, whose
// relaying may queue frames, then stream reads, then stream writes. It returns false once the
// agent closed or a send failed.
bool CAgentSession::OnPoll(const pollfd* entries, size_t count) {
    // Calls may end while these are handled, so a relay is looked up by its descriptor.
    for (size_t i = 3; i < count; ++i) {
        if ((entries[i].revents & POLLIN) == 0) {
            continue;
        }
        for (size_t c = 0; c < calls_.Size(); ++c) {
            if (calls_.At(c).relay.Get() == entries[i].fd) {
                RelayFarDatagrams(entries[i].fd, false, &calls_.At(c));
                break;
            }
        }
    }
    if ((entries[1].revents & POLLIN) != 0) {
        RelayFarDatagrams(sipSocket_.Get(), true);
    }
    if ((entries[2].revents & POLLIN) != 0) {
        RelayFarDatagrams(rtpSocket_.Get(), false);
    }
    bool alive = true;
    // Hangup and error go through the read path so that recv reports the close or the error.
    if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        alive = OnStreamReadable();
    }
    if (alive && (entries[0].revents & POLLOUT) != 0) {
        alive = OnStreamWritable();
    }
    // broken_ may have been set by a flush during relaying even when the stream itself reported
    // nothing.
    return alive && !broken_;
}

bool CAgentSession::Start(const sockaddr_in& udpHost) {
    sipSocket_ = platform::OpenUdpSocket(udpHost);
    rtpSocket_ = platform::OpenUdpSocket(udpHost);
    // The stream must be non-blocking, because the read and flush loops stop on EAGAIN rather than
    // waiting.
    if (!sipSocket_.IsValid() || !rtpSocket_.IsValid() ||
        !platform::SetNonBlocking(stream_.Get())) {
        return false;
    }
    platform::SetNoDelay(stream_.Get());
    PrintLine("tunnelserver agent " + std::to_string(id_) + " connected from " +
              platform::FormatHostPort(agentAddress_) + " (sip relay " +
              platform::FormatHostPort(platform::LocalAddressOf(sipSocket_.Get())) +
              ", rtp relay " +
              platform::FormatHostPort(platform::LocalAddressOf(rtpSocket_.Get())) + ")");
    // Requests carry the subtype as their only payload byte; the Port field is unused.
    for (uint8_t subtype : {agent::kControlSipAddress, agent::kControlRtpAddress}) {
        // Six bytes: a 16-bit length of 4, then the type, two zero Port bytes and the subtype.
        const std::array<uint8_t, 6> request = {0, 4, agent::kFrameTypeControl, 0, 0, subtype};
        if (QueueFrame(request.data(), request.size())) {
            ++counts_.controlToAgent;
        }
    }
    // Whatever the stream does not take yet stays queued for POLLOUT.
    return FlushOutput();
}

bool CAgentSession::OnStreamReadable() {
    std::array<uint8_t, kStreamReadSize> chunk;
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        const ssize_t got = recv(stream_.Get(), chunk.data(), chunk.size(), 0);
        // A zero-byte read means the agent closed the stream; the session ends.
        if (got == 0) {
            return false;
        }
        if (got < 0) {
            // Having no more data now, or being interrupted, keeps the session alive; any other
            // error ends it.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        // Frames of unknown types are passed over by the assembler itself; count them there.
        const size_t unknownBefore = assembler_.UnknownTypeCount();
        assembler_.Feed(chunk.data(), static_cast<size_t>(got));
        counts_.otherFromAgent += assembler_.UnknownTypeCount() - unknownBefore;
        // Every packet completed by this chunk is handled in order before the next read.
        while (const agent::TunnelPacket* packet = assembler_.Front()) {
            HandlePacket(*packet);
            assembler_.PopFront();
        }
        // Handling a packet can flush output and find the stream broken, so reading stops at once.
        if (broken_) {
            return false;
        }
    }
    return true;
}

bool CAgentSession::OnStreamWritable() {
    return FlushOutput();
}

void CAgentSession::HandlePacket(const agent::TunnelPacket& packet) {
    switch (packet.kind) {
        case agent::kPacketControl:
            ++counts_.controlFromAgent;
            HandleControl(packet);
            break;
        case agent::kPacketSip: {
            ++counts_.sipFromAgent;
            // A rewritten message is sent in place of the original; without a rewrite, the packet
            // goes out unchanged, or is echoed in echo mode.
            const std::optional<std::string> changed =
                MediaOn() ? CarryCall(packet.Text(), true) : std::nullopt;
            if (changed) {
                SendDatagram(sipSocket_.Get(), options_.hasSip, options_.sip, changed->data(),
                             changed->size());
            } else {
                ForwardDatagram(sipSocket_.Get(), options_.hasSip, options_.sip, packet);
            }
            break;
        }
        case agent::kPacketRtp:
            ++counts_.rtpFromAgent;
            // With media relaying off, RTP takes the plain path to the configured RTP target.
            if (MediaOn()) {
                ForwardRtpFromAgent(packet);
            } else {
                ForwardDatagram(rtpSocket_.Get(), options_.hasRtp, options_.rtp, packet);
            }
            break;
        default:
            break;
    }
}

// The first payload byte is the subtype and the rest is text. Every report is logged, but only an
// RTP listener with a nonzero port is kept, as the target for far-side SDP.
void CAgentSession::HandleControl(const agent::TunnelPacket& packet) {
    if (packet.payloadLength < 1) {
        return;
    }
    const uint8_t subtype = packet.payload[0];
    const std::string text(reinterpret_cast<const char*>(packet.payload.get()) + 1,
                           static_cast<size_t>(packet.payloadLength - 1));
    const char* which = subtype == agent::kControlSipAddress   ? "sip"
                        : subtype == agent::kControlRtpAddress ? "rtp"
                                                               : "unknown";
    PrintLine("tunnelserver agent " + std::to_string(id_) + " " + which + " listener " + text);
    sockaddr_in address{};
    if (subtype == agent::kControlRtpAddress && platform::ParseHostPort(text, 0, address) &&
        address.sin_port != 0) {
        hasAgentRtp_ = true;
        agentRtpHost_ = platform::FormatHost(address);
        agentRtpPort_ = ntohs(address.sin_port);
    }
}

// Returns the rewritten message, or nullopt when the message is not SIP or has nothing to rewrite.
// Call state is still followed for any message that parses as SIP.
std::optional<std::string> CAgentSession::CarryCall(std::string_view message, bool fromAgent) {
    SipFacts facts;
    if (!ReadSipFacts(message, facts)) {
        return std::nullopt;
    }
    std::optional<std::string> changed;
    SdpAudio audio;
    // Without the agent's RTP listener there is nothing to point the far side's SDP at. A
    // refused stream (port 0) stays refused: it gets no relay and is not rewritten.
    if ((fromAgent || hasAgentRtp_) && ReadSdpAudio(message, audio) && audio.port != 0) {
        // Without a call from FindOrOpen, nothing is rewritten.
        if (MediaCall* call = calls_.FindOrOpen(facts.callId, CMediaCalls::Clock::now())) {
            if (fromAgent) {
                // Records the softphone's audio port so that RTP from the agent can be matched to
                // this call, and points the far side at the call's relay instead.
                call->phonePort = audio.port;
                changed = RewriteSdpAudio(message, platform::FormatHost(call->relayAddress),
                                          ntohs(call->relayAddress.sin_port));
            } else {
                sockaddr_in far{};
                call->hasFar = audio.port != 0 &&
                               platform::ParseHostPort(audio.host, audio.port, far) &&
                               far.sin_addr.s_addr != INADDR_ANY;
                call->far = far;
                changed = RewriteSdpAudio(message, agentRtpHost_, agentRtpPort_);
            }
        }
    }
    FollowCallState(facts);
    return changed;
}

// Only BYE and CANCEL requests end a call; of responses, only final answers (200 or above) to
// INVITE matter. For example, a 407 to an unanswered INVITE closes the call, and the next INVITE
// opens it again through FindOrOpen.
void CAgentSession::FollowCallState(const SipFacts& facts) {
    if (facts.request) {
        if (facts.method == "BYE" || facts.method == "CANCEL") {
            calls_.Close(facts.callId);
        }
        return;
    }
    if (facts.method != "INVITE" || facts.status < 200) {
        return;
    }
    MediaCall* call = calls_.Find(facts.callId);
    if (call == nullptr) {
        return;
    }
    if (facts.status < 300) {
        call->answered = true;
    } else if (!call->answered) {
        // A failed re-INVITE leaves the call as it was; a failed first INVITE ends it
        // (a challenged one starts again with the next INVITE).
        calls_.Close(facts.callId);
    }
}

void CAgentSession::ForwardRtpFromAgent(const agent::TunnelPacket& packet) {
    // A call is found by the softphone port its SDP announced, which the agent's RTP packet
    // carries.
    MediaCall* call = calls_.ForPhonePort(packet.port);
    if (call == nullptr || !call->hasFar) {
        // RTP outside any known call goes where it went without media relaying.
        ForwardDatagram(rtpSocket_.Get(), options_.hasRtp, options_.rtp, packet);
        return;
    }
    call->lastActive = CMediaCalls::Clock::now();
    // The port is remembered so that far-side RTP is framed back with the port the agent actually
    // used.
    call->agentPort = packet.port;
    SendDatagram(call->relay.Get(), true, call->far, packet.payload.get(),
                 packet.payloadLength > 0 ? static_cast<size_t>(packet.payloadLength) : 0);
}

void CAgentSession::ForwardDatagram(int fd, bool hasTarget, const sockaddr_in& target,
                                    const agent::TunnelPacket& packet) {
    const uint8_t* payload = packet.payload.get();
    // A negative length is treated as zero, which SendDatagram then counts as dropped.
    const size_t length = packet.payloadLength > 0 ? static_cast<size_t>(packet.payloadLength) : 0;
    // Echo mode returns the packet to the agent as a frame instead of sending it out over UDP;
    // echoed RTP carries port 0.
    if (options_.echo) {
        const bool sip = packet.kind == agent::kPacketSip;
        const agent::FrameBytes frame =
            sip ? agent::BuildSipFrame(packet.Text()) : agent::BuildRtpFrame(payload, length, 0);
        if (QueueFrame(frame.data(), frame.size())) {
            ++(sip ? counts_.sipToAgent : counts_.rtpToAgent);
        }
        return;
    }
    SendDatagram(fd, hasTarget, target, payload, length);
}

void CAgentSession::SendDatagram(int fd, bool hasTarget, const sockaddr_in& target,
                                 const void* bytes, size_t length) {
    // No target, an empty payload or a failed sendto each count one drop; nothing is retried.
    if (!hasTarget || length == 0 ||
        sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
               sizeof(target)) < 0) {
        ++counts_.dropped;
    }
}

void CAgentSession::RelayFarDatagrams(int fd, bool sip, MediaCall* call) {
    // One byte more than the largest payload, so an oversized datagram shows as such.
    std::array<uint8_t, kMaxPayload + 1> datagram;
    // Reading stops at the first recvfrom error, which includes EAGAIN once the socket is drained.
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = recvfrom(fd, datagram.data(), datagram.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            break;
        }
        // An oversized datagram fills all kMaxPayload + 1 bytes, so it is seen and dropped instead
        // of being framed cut short.
        if (got == 0 || static_cast<size_t>(got) > kMaxPayload) {
            ++counts_.dropped;
            continue;
        }
        if (call != nullptr) {
            // A call's relay takes RTP only from the call's far end.
            if (!call->hasFar || from.sin_addr.s_addr != call->far.sin_addr.s_addr ||
                from.sin_port != call->far.sin_port) {
                ++counts_.dropped;
                continue;
            }
            call->lastActive = CMediaCalls::Clock::now();
        }
        const size_t length = static_cast<size_t>(got);
        const std::string_view text(reinterpret_cast<const char*>(datagram.data()), length);
        const std::optional<std::string> changed =
            sip && MediaOn() ? CarryCall(text, false) : std::nullopt;
        // A call's RTP carries the softphone port it is for, so an agent with several calls
        // on one listener gives each its own far end.
        const uint16_t port = call == nullptr        ? from.sin_port
                              : call->agentPort != 0 ? htons(call->agentPort)
                                                     : htons(call->phonePort);
        const agent::FrameBytes frame =
            sip ? agent::BuildSipFrame(changed ? std::string_view(*changed) : text)
                : agent::BuildRtpFrame(datagram.data(), length, port);
        if (QueueFrame(frame.data(), frame.size())) {
            ++(sip ? counts_.sipToAgent : counts_.rtpToAgent);
        }
    }
    // The batch is flushed at once; a broken stream is reported through broken_ at the end of
    // OnPoll.
    FlushOutput();
}

bool CAgentSession::QueueFrame(const uint8_t* frame, size_t length) {
    // A full buffer (1 << 20 = 1,048,576 bytes) or an empty frame drops the frame rather than
    // blocking.
    if (frame == nullptr || length == 0 || !output_.Append(frame, length)) {
        ++counts_.dropped;
        return false;
    }
    return true;
}

// Partial sends consume only what was sent. EAGAIN leaves the rest for POLLOUT. A return of 0 or
// any other error sets broken_, which is never cleared.
bool CAgentSession::FlushOutput() {
    while (!output_.Empty() && !broken_) {
        const ssize_t sent = send(stream_.Get(), output_.Data(), output_.Size(), MSG_NOSIGNAL);
        if (sent > 0) {
            output_.Consume(static_cast<size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            broken_ = true;
        }
    }
    return !broken_;
}

}  // namespace ovix::tools
