// What the client, its sessions and its provisioning share: the core and the event queue.
// Sessions keep it alive; after Shutdown its core is null and every call on them fails.
#pragma once

#include <linphone/core.h>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "webcall/engine/RtcClient.h"
#include "webcall/linphone/LinphoneProfile.h"
#include "webcall/linphone/LinphoneRtcClient.h"

namespace ovix::webcall {

class CLinphoneSession;

class CLinphoneLink : public std::enable_shared_from_this<CLinphoneLink> {
public:
    // Events waiting for Iterate(); a burst larger than this loses its oldest entries.
    static constexpr std::size_t kMaxPendingEvents = 1024;

    explicit CLinphoneLink(LinphoneClientOptions o) : options(std::move(o)) {}

    void Queue(RtcEventType type, RtcEventObject event) {
        if (pending.size() >= kMaxPendingEvents) {
            pending.pop_front();
        }
        pending.emplace_back(type, std::move(event));
    }
    void QueueState(const std::shared_ptr<IRtcSession>& session, RtcSessionState state,
                    RtcResult status = kRtcOk) {
        Queue(RtcEventType::SessionStateChange, RtcSessionStateChangeEvent{session, state, status});
    }
    // Stops the ring sound that plays, if any.
    void StopRing() {
        if (ring != nullptr) {
            linphone_player_close(ring);
            linphone_player_unref(ring);
            ring = nullptr;
        }
    }
    void QueueRegistration(RtcRegistrationState state, RtcResult status = kRtcOk) {
        Queue(RtcEventType::RegistrationStateChange,
              RtcRegistrationStateChangeEvent{state, status});
    }

    LinphoneClientOptions options;
    LinphoneCore* core = nullptr;
    LinphoneCoreCbs* callbacks = nullptr;
    IRtcEventNotification* sink = nullptr;
    unsigned long cookie = 0;
    unsigned long nextCookie = 1;
    long filter = 0;
    long maxBitrate = 0;
    // The stack's own order of its audio codecs (mime/rate/channels), as it started.
    std::vector<std::string> codecOrder;
    int listenMode = 0;
    bool asyncStopping = false;
    std::deque<std::pair<RtcEventType, RtcEventObject>> pending;
    std::map<LinphoneCall*, std::shared_ptr<CLinphoneSession>> calls;
    std::map<LinphoneChatRoom*, std::shared_ptr<CLinphoneSession>> messageSessions;
    // The session whose INVITE is being sent right now: the stack reports the new call from
    // inside the invite, before it hands the call back.
    std::shared_ptr<CLinphoneSession> dialling;
    LinphoneAccount* account = nullptr;
    std::shared_ptr<CLinphoneProfile> enabledProfile;
    // Realms whose challenge was answered with the profile's credentials.
    std::set<std::string> answeredRealms;
    // A realm refused the credentials: the calls being set up end with 407.
    bool refusedCredentials = false;
    bool unregistering = false;
    // The input-level meter of audio tuning: a recorder of the preferred microphone whose
    // samples go nowhere.
    LinphoneRecorder* meter = nullptr;
    // The ring or ringback sound playing on the preferred speaker.
    LinphonePlayer* ring = nullptr;
};

}  // namespace ovix::webcall
