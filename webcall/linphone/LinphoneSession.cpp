/*
 * Wraps one stack call or one chat room behind the client's session interface and turns the
 * stack's call-state changes into client session states, which it queues on the shared link rather
 * than delivering directly. A call session dials through AddParticipant, accepts through Answer,
 * and ends through Terminate or AbandonSetUp. Each of these ends is reported through OnCallState,
 * and only once. The session holds its own reference to the call or room until Detach releases it,
 * so it must be owned by a shared_ptr for shared_from_this to work.
 */
#include "webcall/linphone/LinphoneSession.h"

#include <string>
#include <utility>

#include "webcall/linphone/LinphoneEnumParticipants.h"
#include "webcall/linphone/LinphoneParticipant.h"

namespace ovix::webcall {

namespace {

// Gives an empty string for a null address or a null conversion result; the stack allocates the
// text, so it is freed with bctbx_free after copying.
std::string AddressText(const LinphoneAddress* address) {
    if (address == nullptr) {
        return {};
    }
    char* text = linphone_address_as_string_uri_only(address);
    std::string result = text != nullptr ? text : "";
    bctbx_free(text);
    return result;
}

// How a call's end is reported: the SIP final status when there was one, the client's
// time-out when the far end never answered, success for an ordinary end.
RtcResult EndStatus(LinphoneCall* call) {
    // A missing error info counts as code 0, so it falls through to the reason switch, as does any
    // code outside 300..699. For example, a far-end 486 becomes SipStatusResult(486) directly.
    const LinphoneErrorInfo* info = linphone_call_get_error_info(call);
    const int code = info != nullptr ? linphone_error_info_get_protocol_code(info) : 0;
    if (code >= 300 && code <= 699) {
        return SipStatusResult(code);
    }
    // Reasons not listed here, such as a media failure, all become kRtcFail; a lost transport
    // (IOError) is treated like no response, as a time-out.
    switch (linphone_call_get_reason(call)) {
        case LinphoneReasonNone:
            return kRtcOk;
        case LinphoneReasonNoResponse:
        case LinphoneReasonIOError:
            return kRtcTimeout;
        case LinphoneReasonBusy:
            return SipStatusResult(486);
        case LinphoneReasonNotFound:
            return SipStatusResult(404);
        case LinphoneReasonNotAnswered:
            return SipStatusResult(408);
        case LinphoneReasonDeclined:
            return SipStatusResult(603);
        default:
            return kRtcFail;
    }
}

}  // namespace

CLinphoneSession::CLinphoneSession(std::shared_ptr<CLinphoneLink> link, RtcSessionType type)
    : link_(std::move(link)), type_(type) {}

// Releases the references held on the call or room.
CLinphoneSession::~CLinphoneSession() {
    Detach();
}

// Clears the call's user data before dropping the reference, so the call no longer points back at
// this session. The pointers are nulled, so a second call does nothing.
void CLinphoneSession::Detach() {
    if (call_ != nullptr) {
        linphone_call_set_user_data(call_, nullptr);
        linphone_call_unref(call_);
        call_ = nullptr;
    }
    if (room_ != nullptr) {
        linphone_chat_room_unref(room_);
        room_ = nullptr;
    }
}

// Takes a reference of its own, separate from the caller's. The remote URI is kept for
// EnumerateParticipants.
void CLinphoneSession::AttachCall(LinphoneCall* call) {
    call_ = linphone_call_ref(call);
    remoteUri_ = AddressText(linphone_call_get_remote_address(call));
}

void CLinphoneSession::AttachRoom(LinphoneChatRoom* room) {
    room_ = linphone_chat_room_ref(room);
    remoteUri_ = AddressText(linphone_chat_room_get_peer_address(room));
}

// Each queued event carries a shared pointer to this session, keeping it alive until Iterate
// delivers the event.
void CLinphoneSession::OnCallState(LinphoneCall* call, LinphoneCallState state) {
    auto self = shared_from_this();
    switch (state) {
        case LinphoneCallStateOutgoingProgress:
            link_->QueueState(self, RtcSessionState::InProgress);
            break;
        case LinphoneCallStateOutgoingRinging:
            link_->QueueState(self, RtcSessionState::InProgress, SipStatusResult(180));
            break;
        case LinphoneCallStateOutgoingEarlyMedia:
            link_->QueueState(self, RtcSessionState::InProgress, SipStatusResult(183));
            break;
        case LinphoneCallStateConnected:
            link_->StopRing();  // answered: the ring or ringback ends with it
            link_->QueueState(self, RtcSessionState::Connected);
            break;
        // held_ makes streams running report Connected only when resuming from hold, so the first
        // streams-running after connect queues nothing. Paused and paused-by-remote together give
        // a single Hold.
        case LinphoneCallStateStreamsRunning:
            if (held_) {
                held_ = false;
                link_->QueueState(self, RtcSessionState::Connected);
            }
            break;
        case LinphoneCallStatePaused:
        case LinphoneCallStatePausedByRemote:
            if (!held_) {
                held_ = true;
                link_->QueueState(self, RtcSessionState::Hold);
            }
            break;
        case LinphoneCallStateReferred:
            referred_ = true;
            link_->QueueState(self, RtcSessionState::Refer);
            break;
        case LinphoneCallStateEnd:
        case LinphoneCallStateError:
            // End and Error can both arrive; ended_ lets only the first queue Disconnected.
            if (!ended_) {
                ended_ = true;
                link_->StopRing();
                // A status stored by AbandonSetUp takes precedence over what the stack reports.
                link_->QueueState(self, RtcSessionState::Disconnected,
                                  endStatus_ != kRtcOk ? endStatus_ : EndStatus(call));
            }
            break;
        default:
            break;
    }
}

RtcResult CLinphoneSession::GetType(RtcSessionType& type) {
    type = type_;
    return kRtcOk;
}

RtcResult CLinphoneSession::AddParticipant(const std::string& address, const std::string& /*name*/,
                                           std::shared_ptr<IRtcParticipant>& participant) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // A call session dials only once, and never after it has ended.
    if (type_ == RtcSessionType::Im || call_ != nullptr || ended_) {
        return kRtcUnexpected;
    }
    // A plain parse of the SIP address: the stack's own interpretation would look numbers
    // starting with '+' up in ENUM through a shell command.
    LinphoneAddress* target =
        linphone_factory_create_address(linphone_factory_get(), address.c_str());
    if (target == nullptr) {
        return kRtcInvalidArg;
    }
    LinphoneCallParams* params = linphone_core_create_call_params(link_->core, nullptr);
    linphone_call_params_enable_video(params, FALSE);
    // dialling names this session only while the invite runs and is reset right after.
    link_->dialling = shared_from_this();
    LinphoneCall* call = linphone_core_invite_address_with_params(link_->core, target, params);
    link_->dialling.reset();
    linphone_call_params_unref(params);
    linphone_address_unref(target);
    if (call == nullptr) {
        return kRtcFail;
    }
    // call_ may already have been attached while the invite ran, so the call is attached and
    // mapped only if it is still missing.
    if (call_ == nullptr) {
        AttachCall(call);
        link_->calls[call] = shared_from_this();
    }
    // The participant carries the address text as given, not the parsed address.
    participant = std::make_shared<CLinphoneParticipant>(address);
    return kRtcOk;
}

RtcResult CLinphoneSession::Answer() {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // A message session has nothing to accept on the wire, so Answering and Connected are queued
    // back to back.
    if (type_ == RtcSessionType::Im) {
        link_->QueueState(shared_from_this(), RtcSessionState::Answering);
        link_->QueueState(shared_from_this(), RtcSessionState::Connected);
        return kRtcOk;
    }
    if (call_ == nullptr || ended_ ||
        linphone_call_get_state(call_) != LinphoneCallStateIncomingReceived) {
        return kRtcUnexpected;
    }
    // The stack has no answering state: report it before accepting.
    link_->QueueState(shared_from_this(), RtcSessionState::Answering);
    // The parameters are derived from the incoming call, with video turned off as in
    // AddParticipant.
    LinphoneCallParams* params = linphone_core_create_call_params(link_->core, call_);
    linphone_call_params_enable_video(params, FALSE);
    const LinphoneStatus status = linphone_call_accept_with_params(call_, params);
    linphone_call_params_unref(params);
    return status == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneSession::Terminate(int reason) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // Repeated Terminate calls succeed without further effect.
    if (ended_) {
        return kRtcOk;
    }
    if (call_ == nullptr) {
        // A message session, or a call session that never dialled: nothing on the wire.
        ended_ = true;
        if (room_ != nullptr) {
            link_->messageSessions.erase(room_);
        }
        // Here Disconnected is queued directly with the default status. For a live call it comes
        // later from OnCallState, when the stack reports the end.
        link_->QueueState(shared_from_this(), RtcSessionState::Disconnected);
        return kRtcOk;
    }
    LinphoneStatus status = 0;
    const LinphoneCallState state = linphone_call_get_state(call_);
    // A call that has not been answered is declined rather than terminated. Busy maps to Busy and
    // time-out to 480; any other reason becomes Declined.
    if (state == LinphoneCallStateIncomingReceived ||
        state == LinphoneCallStateIncomingEarlyMedia) {
        LinphoneReason declineReason = LinphoneReasonDeclined;
        if (reason == kRtcTerminateBusy) {
            declineReason = LinphoneReasonBusy;
        } else if (reason == kRtcTerminateTimeout) {
            declineReason = LinphoneReasonTemporarilyUnavailable;  // 480, a time-out reply
        }
        status = linphone_call_decline(call_, declineReason);
    } else {
        status = linphone_call_terminate(call_);
    }
    return status == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneSession::EnumerateParticipants(
    std::shared_ptr<IRtcEnumParticipants>& participants) {
    // The enumeration holds one participant, or none when no remote URI has been recorded.
    participants = std::make_shared<CLinphoneEnumParticipants>(
        remoteUri_.empty() ? nullptr : std::make_shared<CLinphoneParticipant>(remoteUri_));
    return kRtcOk;
}

RtcResult CLinphoneSession::QueryCallControl(std::shared_ptr<IRtcSessionCallControl>& control) {
    if (type_ == RtcSessionType::Im) {
        control.reset();
        return kRtcNoInterface;
    }
    // This aliasing pointer shares ownership with the session while exposing its call-control
    // interface.
    control = std::shared_ptr<IRtcSessionCallControl>(shared_from_this(), this);
    return kRtcOk;
}

RtcResult CLinphoneSession::GetIsReferred(bool& referred) {
    referred = referred_;
    return kRtcOk;
}

// Acts only on outgoing calls still being set up. For example, a status of kRtcTimeout passed
// while the call rings is stored, the call is terminated, and the later Disconnected reports
// kRtcTimeout instead of EndStatus's result.
void CLinphoneSession::AbandonSetUp(RtcResult status) {
    if (call_ == nullptr || ended_) {
        return;
    }
    switch (linphone_call_get_state(call_)) {
        case LinphoneCallStateOutgoingInit:
        case LinphoneCallStateOutgoingProgress:
        case LinphoneCallStateOutgoingRinging:
        case LinphoneCallStateOutgoingEarlyMedia:
            endStatus_ = status;
            linphone_call_terminate(call_);
            break;
        default:
            break;
    }
}

}  // namespace ovix::webcall
