#include "webcall/linphone/LinphoneCoreCallbacks.h"

#include <memory>
#include <string>

#include "webcall/linphone/LinphoneLink.h"
#include "webcall/linphone/LinphoneSession.h"

namespace ovix::webcall {

namespace {

CLinphoneLink* LinkOf(LinphoneCore* core) {
    return static_cast<CLinphoneLink*>(
        linphone_core_cbs_get_user_data(linphone_core_get_current_callbacks(core)));
}

void OnCallStateChanged(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                        const char* /*message*/) {
    CLinphoneLink* link = LinkOf(core);
    if (link == nullptr) {
        return;
    }
    auto found = link->calls.find(call);
    std::shared_ptr<CLinphoneSession> session =
        found != link->calls.end() ? found->second : nullptr;
    if (session == nullptr && linphone_call_get_dir(call) == LinphoneCallOutgoing &&
        link->dialling != nullptr && link->dialling->Call() == nullptr) {
        session = link->dialling;
        session->AttachCall(call);
        link->calls[call] = session;
    }
    if (session == nullptr && state == LinphoneCallStateIncomingReceived) {
        session =
            std::make_shared<CLinphoneSession>(link->shared_from_this(), RtcSessionType::PcToPhone);
        session->AttachCall(call);
        link->calls[call] = session;
        link->QueueState(session, RtcSessionState::Incoming);
        return;
    }
    if (session == nullptr) {
        // A call the stack places by itself (following a REFER): the engine never accepts a
        // referral, so the call is ended before it goes anywhere.
        if (linphone_call_get_dir(call) == LinphoneCallOutgoing &&
            state == LinphoneCallStateOutgoingProgress) {
            linphone_call_terminate(call);
        }
        return;
    }
    session->OnCallState(call, state);
    if (state == LinphoneCallStateReleased) {
        link->calls.erase(call);
        session->Detach();
        // Nothing reads the stack's call history; kept, it grows with every call.
        if (LinphoneCallLog* log = linphone_call_get_call_log(call)) {
            linphone_core_remove_call_log(core, log);
        }
    }
}

// The stack asks for credentials when a challenge names a realm it has none for. Like the
// client it stands in for, it answers every realm with the profile's credentials, once; a
// second request for the same realm means they were refused, and the calls still being set up
// end with 407 (the stack would otherwise wait for credentials forever).
void OnAuthenticationRequested(LinphoneCore* core, LinphoneAuthInfo* info,
                               LinphoneAuthMethod /*method*/) {
    CLinphoneLink* link = LinkOf(core);
    if (link == nullptr) {
        return;
    }
    const char* realm = linphone_auth_info_get_realm(info);
    const std::string realmText = realm != nullptr ? realm : "";
    if (link->enabledProfile != nullptr && link->answeredRealms.insert(realmText).second) {
        const ProvisionedAccount& a = link->enabledProfile->account;
        LinphoneAuthInfo* answer = linphone_factory_create_auth_info(
            linphone_factory_get(), a.userId.c_str(), nullptr, a.password.c_str(), nullptr,
            realmText.c_str(), linphone_auth_info_get_domain(info));
        // Adding restarts the waiting request at once; taking the credentials away again
        // makes a second challenge of the realm come back here instead of being answered
        // with the same refused credentials over and over.
        linphone_core_add_auth_info(core, answer);
        linphone_core_remove_auth_info(core, answer);
        linphone_auth_info_unref(answer);
        return;
    }
    // The calls end on the next round, outside the stack's own processing of the challenge.
    // (The stack keeps the request on its list of pending authentications until the core
    // ends: a known leak of this stack version, once per refused call.)
    link->refusedCredentials = true;
}

RtcResult RegistrationFailure(LinphoneAccount* account, RtcRegistrationState& state) {
    const LinphoneErrorInfo* info = linphone_account_get_error_info(account);
    const int code = info != nullptr ? linphone_error_info_get_protocol_code(info) : 0;
    // The stack reports refusals and errors alike as failed: the final status tells them apart.
    state = (code == 401 || code == 403 || code == 404 || code == 407)
                ? RtcRegistrationState::Rejected
                : RtcRegistrationState::Error;
    return code >= 300 ? SipStatusResult(code) : kRtcTimeout;
}

void OnAccountRegistrationChanged(LinphoneCore* core, LinphoneAccount* account,
                                  LinphoneRegistrationState state, const char* /*message*/) {
    CLinphoneLink* link = LinkOf(core);
    if (link == nullptr || account != link->account) {
        return;
    }
    switch (state) {
        case LinphoneRegistrationProgress:
            if (!link->unregistering) {  // the unregistering state was reported already
                link->QueueRegistration(RtcRegistrationState::Registering);
            }
            break;
        case LinphoneRegistrationOk:
            link->QueueRegistration(RtcRegistrationState::Registered, SipStatusResult(200));
            break;
        case LinphoneRegistrationCleared:
            link->unregistering = false;
            link->QueueRegistration(RtcRegistrationState::NotRegistered);
            break;
        case LinphoneRegistrationFailed: {
            link->unregistering = false;
            RtcRegistrationState failed = RtcRegistrationState::Error;
            const RtcResult status = RegistrationFailure(account, failed);
            link->QueueRegistration(failed, status);
            break;
        }
        default:
            break;  // none, refreshing
    }
}

void OnMessageReceived(LinphoneCore* core, LinphoneChatRoom* room, LinphoneChatMessage* message) {
    CLinphoneLink* link = LinkOf(core);
    if (link == nullptr) {
        return;
    }
    std::shared_ptr<CLinphoneSession>& session = link->messageSessions[room];
    if (session == nullptr) {
        session = std::make_shared<CLinphoneSession>(link->shared_from_this(), RtcSessionType::Im);
        session->AttachRoom(room);
        link->QueueState(session, RtcSessionState::Incoming);
    }
    const char* text = linphone_chat_message_get_utf8_text(message);
    link->Queue(RtcEventType::Messaging,
                RtcMessagingEvent{session, kRtcMessagingMessage, text != nullptr ? text : ""});
    // The page gets the text; the stack keeps none of it (its database would grow with every
    // message and hold them at rest).
    linphone_chat_room_delete_history(room);
}

void OnGlobalStateChanged(LinphoneCore* core, LinphoneGlobalState state, const char* /*message*/) {
    CLinphoneLink* link = LinkOf(core);
    if (link != nullptr && link->asyncStopping && state == LinphoneGlobalOff) {
        link->asyncStopping = false;
        link->Queue(RtcEventType::Client, RtcClientEvent{kRtcClientEventAsyncCleanupDone});
    }
}

}  // namespace

void ConnectCoreCallbacks(LinphoneCoreCbs* callbacks) {
    linphone_core_cbs_set_call_state_changed(callbacks, OnCallStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(callbacks,
                                                             OnAccountRegistrationChanged);
    linphone_core_cbs_set_message_received(callbacks, OnMessageReceived);
    linphone_core_cbs_set_global_state_changed(callbacks, OnGlobalStateChanged);
    linphone_core_cbs_set_authentication_requested(callbacks, OnAuthenticationRequested);
}

}  // namespace ovix::webcall
