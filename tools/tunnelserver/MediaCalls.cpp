/*
 * Keeps one agent's calls as owned MediaCall entries in a vector, oldest first, each holding a UDP
 * relay socket bound to relayHost_. A call is found by Call-ID or by the softphone's RTP port and
 * opened on first need. It leaves the table through Close, through eviction when the table is
 * full, or through Expire on the clock value the caller passes. Every removal prints a line naming
 * the call.
 */
#include "tools/tunnelserver/MediaCalls.h"

#include <algorithm>

#include "platform/net/LoopbackSockets.h"
#include "platform/net/SocketAddress.h"
#include "tools/tunnelserver/OutputLine.h"

namespace ovix::tools {

MediaCall* CMediaCalls::Find(const std::string& callId) {
    for (auto& call : calls_) {
        if (call->callId == callId) {
            return call.get();
        }
    }
    return nullptr;
}

// A call already held only has lastActive refreshed. For a new call the socket is opened first, so
// a failed open returns null and leaves the table as it was, with nothing evicted.
MediaCall* CMediaCalls::FindOrOpen(const std::string& callId, Clock::time_point now) {
    if (MediaCall* call = Find(callId)) {
        call->lastActive = now;
        return call;
    }
    auto call = std::make_unique<MediaCall>();
    call->relay = platform::OpenUdpSocket(relayHost_);
    if (!call->relay.IsValid()) {
        return nullptr;
    }
    call->callId = callId;
    call->relayAddress = platform::LocalAddressOf(call->relay.Get());
    call->started = now;
    call->lastActive = now;
    // With kMaxCalls (8) already held, the front entry, the oldest opened, is erased before the
    // new one is appended, so the size stays at 8 at most.
    if (calls_.size() >= kMaxCalls) {
        PrintLine("tunnelserver call " + calls_.front()->callId + " ended: too many calls");
        calls_.erase(calls_.begin());
    }
    PrintLine("tunnelserver call " + callId + " relay " +
              platform::FormatHostPort(call->relayAddress));
    calls_.push_back(std::move(call));
    return calls_.back().get();
}

MediaCall* CMediaCalls::ForPhonePort(uint16_t port) {
    for (auto& call : calls_) {
        if (call->phonePort != 0 && call->phonePort == port) {
            return call.get();
        }
    }
    // When no port matches and exactly one call is held, that call is returned even if its
    // phonePort is 0 or different. With zero or several calls the result is null.
    return calls_.size() == 1 ? calls_.front().get() : nullptr;
}

void CMediaCalls::Close(const std::string& callId) {
    const auto found = std::find_if(calls_.begin(), calls_.end(),
                                    [&](const auto& call) { return call->callId == callId; });
    if (found != calls_.end()) {
        PrintLine("tunnelserver call " + callId + " ended");
        calls_.erase(found);
    }
}

size_t CMediaCalls::Expire(Clock::time_point now) {
    const size_t before = calls_.size();
    calls_.erase(
        std::remove_if(calls_.begin(), calls_.end(),
                       [&](const auto& call) {
                           const bool over = now - call->lastActive > kIdleLimit ||
                                             now - call->started > kAgeLimit;
                           if (over) {
                               PrintLine("tunnelserver call " + call->callId + " ended: timed out");
                           }
                           return over;
                       }),
        calls_.end());
    return before - calls_.size();
}

}  // namespace ovix::tools
