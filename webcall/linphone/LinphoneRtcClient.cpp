#include "webcall/linphone/LinphoneRtcClient.h"

#include <bctoolbox/logging.h>
#include <linphone/core.h>
#include <linphone/logging.h>
#include <linphone/lpconfig.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "webcall/linphone/NullSoundCard.h"
#include "webcall/linphone/ProvisioningParser.h"

namespace ovix::webcall {

namespace {

// Events waiting for Iterate(); a burst larger than this loses its oldest entries.
constexpr std::size_t kMaxPendingEvents = 1024;
// Events delivered per Iterate() (what is left waits for the next round).
constexpr int kEventsPerIterate = 256;
constexpr const char* kLogFileName = "webcall-sip.log";
constexpr const char* kConfigFileName = "linphonerc";
constexpr int kLogFileMaxBytes = 8 * 1024 * 1024;

// Replaces every log handler of the process (the stack's default writes to standard output)
// by one file handler in `folder`. Done once per process; later clients share the file.
void InstallLogFile(const std::string& folder) {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelMessage);
    for (bctbx_list_t* handlers = bctbx_get_log_handlers(); handlers != nullptr;
         handlers = bctbx_get_log_handlers()) {
        bctbx_remove_log_handler(static_cast<bctbx_log_handler_t*>(handlers->data));
    }
    bctbx_add_log_handler(
        bctbx_create_file_log_handler(kLogFileMaxBytes, folder.c_str(), kLogFileName));
}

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
    const LinphoneErrorInfo* info = linphone_call_get_error_info(call);
    const int code = info != nullptr ? linphone_error_info_get_protocol_code(info) : 0;
    if (code >= 300 && code <= 699) {
        return SipStatusResult(code);
    }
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

class CParticipant final : public IRtcParticipant {
public:
    explicit CParticipant(std::string uri) : uri_(std::move(uri)) {}
    std::string UserUri() const override { return uri_; }

private:
    std::string uri_;
};

class CEnumParticipants final : public IRtcEnumParticipants {
public:
    explicit CEnumParticipants(std::shared_ptr<IRtcParticipant> first) : first_(std::move(first)) {}
    RtcResult Next(std::shared_ptr<IRtcParticipant>& participant) override {
        participant = std::move(first_);
        return participant != nullptr ? kRtcOk : kRtcFalse;
    }

private:
    std::shared_ptr<IRtcParticipant> first_;
};

class CLinphoneProfile final : public IRtcProfile {
public:
    explicit CLinphoneProfile(ProvisionedAccount account) : account(std::move(account)) {}
    const ProvisionedAccount account;
};

class CLinphoneSession;

}  // namespace

// What the client, its sessions and its provisioning share: the core and the event queue.
// Sessions keep it alive; after Shutdown its core is null and every call on them fails.
class CLinphoneLink : public std::enable_shared_from_this<CLinphoneLink> {
public:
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
};

namespace {

class CLinphoneSession final : public IRtcSession,
                               public IRtcSessionCallControl,
                               public std::enable_shared_from_this<CLinphoneSession> {
public:
    CLinphoneSession(std::shared_ptr<CLinphoneLink> link, RtcSessionType type)
        : link_(std::move(link)), type_(type) {}
    ~CLinphoneSession() override { Detach(); }

    // Lets go of the stack's objects (the call has been released, or the core goes away).
    void Detach() {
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
    void AttachCall(LinphoneCall* call) {
        call_ = linphone_call_ref(call);
        remoteUri_ = AddressText(linphone_call_get_remote_address(call));
    }
    void AttachRoom(LinphoneChatRoom* room) {
        room_ = linphone_chat_room_ref(room);
        remoteUri_ = AddressText(linphone_chat_room_get_peer_address(room));
    }

    // Stack call states, as this session's events.
    void OnCallState(LinphoneCall* call, LinphoneCallState state) {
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
                link_->QueueState(self, RtcSessionState::Connected);
                break;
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
                if (!ended_) {
                    ended_ = true;
                    link_->QueueState(self, RtcSessionState::Disconnected,
                                      endStatus_ != kRtcOk ? endStatus_ : EndStatus(call));
                }
                break;
            default:
                break;
        }
    }

    RtcResult GetType(RtcSessionType& type) override {
        type = type_;
        return kRtcOk;
    }

    RtcResult AddParticipant(const std::string& address, const std::string& /*name*/,
                             std::shared_ptr<IRtcParticipant>& participant) override {
        if (link_->core == nullptr) {
            return kRtcNotInitialized;
        }
        if (type_ == RtcSessionType::Im || call_ != nullptr || ended_) {
            return kRtcUnexpected;
        }
        LinphoneAddress* target = linphone_core_interpret_url(link_->core, address.c_str());
        if (target == nullptr) {
            return kRtcInvalidArg;
        }
        LinphoneCallParams* params = linphone_core_create_call_params(link_->core, nullptr);
        linphone_call_params_enable_video(params, FALSE);
        link_->dialling = shared_from_this();
        LinphoneCall* call = linphone_core_invite_address_with_params(link_->core, target, params);
        link_->dialling.reset();
        linphone_call_params_unref(params);
        linphone_address_unref(target);
        if (call == nullptr) {
            return kRtcFail;
        }
        if (call_ == nullptr) {
            AttachCall(call);
            link_->calls[call] = shared_from_this();
        }
        participant = std::make_shared<CParticipant>(address);
        return kRtcOk;
    }

    RtcResult Answer() override {
        if (link_->core == nullptr) {
            return kRtcNotInitialized;
        }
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
        LinphoneCallParams* params = linphone_core_create_call_params(link_->core, call_);
        linphone_call_params_enable_video(params, FALSE);
        const LinphoneStatus status = linphone_call_accept_with_params(call_, params);
        linphone_call_params_unref(params);
        return status == 0 ? kRtcOk : kRtcFail;
    }

    RtcResult Terminate(int reason) override {
        if (link_->core == nullptr) {
            return kRtcNotInitialized;
        }
        if (ended_) {
            return kRtcOk;
        }
        if (call_ == nullptr) {
            // A message session, or a call session that never dialled: nothing on the wire.
            ended_ = true;
            if (room_ != nullptr) {
                link_->messageSessions.erase(room_);
            }
            link_->QueueState(shared_from_this(), RtcSessionState::Disconnected);
            return kRtcOk;
        }
        LinphoneStatus status = 0;
        const LinphoneCallState state = linphone_call_get_state(call_);
        if (state == LinphoneCallStateIncomingReceived ||
            state == LinphoneCallStateIncomingEarlyMedia) {
            LinphoneReason declineReason = LinphoneReasonDeclined;
            if (reason == kRtcTerminateBusy) {
                declineReason = LinphoneReasonBusy;
            } else if (reason == kRtcTerminateTimeout) {
                declineReason = LinphoneReasonNotAnswered;
            }
            status = linphone_call_decline(call_, declineReason);
        } else {
            status = linphone_call_terminate(call_);
        }
        return status == 0 ? kRtcOk : kRtcFail;
    }

    RtcResult EnumerateParticipants(std::shared_ptr<IRtcEnumParticipants>& participants) override {
        participants = std::make_shared<CEnumParticipants>(
            remoteUri_.empty() ? nullptr : std::make_shared<CParticipant>(remoteUri_));
        return kRtcOk;
    }

    RtcResult QueryCallControl(std::shared_ptr<IRtcSessionCallControl>& control) override {
        if (type_ == RtcSessionType::Im) {
            control.reset();
            return kRtcNoInterface;
        }
        control = std::shared_ptr<IRtcSessionCallControl>(shared_from_this(), this);
        return kRtcOk;
    }

    RtcResult GetIsReferred(bool& referred) override {
        referred = referred_;
        return kRtcOk;
    }

    LinphoneCall* Call() const { return call_; }
    // Ends a call that is still being set up, reporting `status` as its end.
    void AbandonSetUp(RtcResult status) {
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

private:
    std::shared_ptr<CLinphoneLink> link_;
    RtcSessionType type_;
    LinphoneCall* call_ = nullptr;
    LinphoneChatRoom* room_ = nullptr;
    std::string remoteUri_;
    RtcResult endStatus_ = kRtcOk;
    bool ended_ = false;
    bool held_ = false;
    bool referred_ = false;
};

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
}

void OnGlobalStateChanged(LinphoneCore* core, LinphoneGlobalState state, const char* /*message*/) {
    CLinphoneLink* link = LinkOf(core);
    if (link != nullptr && link->asyncStopping && state == LinphoneGlobalOff) {
        link->asyncStopping = false;
        link->Queue(RtcEventType::Client, RtcClientEvent{kRtcClientEventAsyncCleanupDone});
    }
}

std::vector<std::string> DeviceNames(LinphoneCore* core, LinphoneAudioDeviceCapabilities wanted) {
    std::vector<std::string> names;
    if (core == nullptr) {
        return names;
    }
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if ((linphone_audio_device_get_capabilities(device) & wanted) != 0) {
            names.emplace_back(linphone_audio_device_get_device_name(device));
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return names;
}

// The recorder's file for the input meter: a link to the null device under a name that ends
// in .wav (the stack picks the file format by the name). Empty when it cannot be made.
std::string MeterFile(std::string folder) {
    if (folder.empty()) {
        return "";
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    const std::filesystem::path file = folder + "input-meter.wav";
    std::error_code error;
    if (std::filesystem::is_symlink(file, error) &&
        std::filesystem::read_symlink(file, error) == "/dev/null") {
        return file.string();
    }
    std::filesystem::remove(file, error);
    std::filesystem::create_symlink("/dev/null", file, error);
    return error ? "" : file.string();
}

// The name of the device with the stack's id `id`; the id itself when none has it.
std::string DeviceName(LinphoneCore* core, const std::string& id) {
    std::string name = id;
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if (id == linphone_audio_device_get_id(device)) {
            name = linphone_audio_device_get_device_name(device);
            break;
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return name;
}

// The stack's device id for a device name that can do `wanted`; empty when none.
std::string DeviceId(LinphoneCore* core, const std::string& name,
                     LinphoneAudioDeviceCapabilities wanted) {
    std::string id;
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr && id.empty(); it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if ((linphone_audio_device_get_capabilities(device) & wanted) != 0 &&
            name == linphone_audio_device_get_device_name(device)) {
            id = linphone_audio_device_get_id(device);
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return id;
}

class CLinphoneProvisioning final : public IRtcClientProvisioning {
public:
    explicit CLinphoneProvisioning(std::shared_ptr<CLinphoneLink> link) : link_(std::move(link)) {}

    RtcResult CreateProfile(const std::string& document,
                            std::shared_ptr<IRtcProfile>& profile) override {
        if (link_->core == nullptr) {
            return kRtcNotInitialized;
        }
        ProvisionedAccount account;
        if (!ParseProvisioningDocument(document, account)) {
            return kRtcInvalidProfile;
        }
        profile = std::make_shared<CLinphoneProfile>(std::move(account));
        return kRtcOk;
    }

    RtcResult EnableProfile(const std::shared_ptr<IRtcProfile>& profile, long /*flags*/) override {
        LinphoneCore* core = link_->core;
        if (core == nullptr) {
            return kRtcNotInitialized;
        }
        auto own = std::dynamic_pointer_cast<CLinphoneProfile>(profile);
        if (own == nullptr) {
            return kRtcPointer;
        }
        if (own == link_->enabledProfile && link_->account != nullptr) {
            LinphoneAccountParams* params =
                linphone_account_params_clone(linphone_account_get_params(link_->account));
            linphone_account_params_set_register_enabled(params, TRUE);
            linphone_account_set_params(link_->account, params);
            linphone_account_params_unref(params);
            link_->unregistering = false;
            linphone_account_refresh_register(link_->account);
            return kRtcOk;
        }
        RemoveAccount();
        const ProvisionedAccount& a = own->account;
        LinphoneFactory* factory = linphone_factory_get();
        LinphoneAddress* identity = linphone_factory_create_address(factory, a.userUri.c_str());
        if (identity == nullptr) {
            return kRtcInvalidProfile;
        }
        LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
            factory, a.userId.c_str(), nullptr, a.password.c_str(), nullptr, nullptr, nullptr);
        linphone_core_add_auth_info(core, auth);
        linphone_auth_info_unref(auth);

        LinphoneAccountParams* params = linphone_core_create_account_params(core);
        linphone_account_params_set_identity_address(params, identity);
        const std::string server = "sip:" + a.registrarHost + ";transport=udp";
        linphone_account_params_set_server_addr(params, server.c_str());
        linphone_account_params_set_register_enabled(params, TRUE);
        link_->account = linphone_core_create_account(core, params);
        linphone_account_params_unref(params);
        linphone_address_unref(identity);
        if (link_->account == nullptr) {
            return kRtcInvalidProfile;
        }
        link_->enabledProfile = own;
        link_->answeredRealms.clear();
        link_->unregistering = false;
        linphone_core_add_account(core, link_->account);
        linphone_core_set_default_account(core, link_->account);
        return kRtcOk;
    }

    RtcResult DisableProfile(const std::shared_ptr<IRtcProfile>& profile) override {
        if (link_->core == nullptr) {
            return kRtcNotInitialized;
        }
        if (profile == nullptr || profile != link_->enabledProfile || link_->account == nullptr) {
            return kRtcInvalidArg;
        }
        // The stack has no unregistering state: report it now, then unregister.
        link_->unregistering = true;
        link_->QueueRegistration(RtcRegistrationState::Unregistering);
        LinphoneAccountParams* params =
            linphone_account_params_clone(linphone_account_get_params(link_->account));
        linphone_account_params_set_register_enabled(params, FALSE);
        linphone_account_set_params(link_->account, params);
        linphone_account_params_unref(params);
        return kRtcOk;
    }

    void RemoveAccount() {
        if (link_->account != nullptr) {
            linphone_core_remove_account(link_->core, link_->account);
            linphone_account_unref(link_->account);
            link_->account = nullptr;
            linphone_core_clear_all_auth_info(link_->core);
        }
        link_->enabledProfile.reset();
    }

private:
    std::shared_ptr<CLinphoneLink> link_;
};

}  // namespace

CLinphoneRtcClient::CLinphoneRtcClient(LinphoneClientOptions options)
    : link_(std::make_shared<CLinphoneLink>(std::move(options))) {}

CLinphoneRtcClient::~CLinphoneRtcClient() {
    Shutdown();
}

RtcResult CLinphoneRtcClient::Initialize() {
    if (link_->core != nullptr) {
        return kRtcUnexpected;
    }
    std::string folder = link_->options.dataFolder;
    if (folder.empty()) {
        return kRtcInvalidArg;
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return kRtcFail;
    }
    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_data_dir(factory, folder.c_str());
    linphone_factory_set_config_dir(factory, folder.c_str());

    // The stack logs into one file of the data folder, nothing on the terminal.
    InstallLogFile(folder);

    // The configuration file keeps the instance id the stack generates at its first start.
    LinphoneConfig* config =
        linphone_config_new_with_factory((folder + kConfigFileName).c_str(), nullptr);
    linphone_config_set_int(config, "sip", "sip_port", -1);
    linphone_config_set_int(config, "sip", "sip_tcp_port", 0);
    linphone_config_set_int(config, "sip", "sip_tls_port", 0);
    linphone_config_set_int(config, "sip", "use_ipv6", 0);
    linphone_config_set_int(config, "video", "capture", 0);
    linphone_config_set_int(config, "video", "display", 0);
    LinphoneCore* core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (core == nullptr) {
        return kRtcFail;
    }
    link_->core = core;
    link_->callbacks = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(link_->callbacks, link_.get());
    linphone_core_cbs_set_call_state_changed(link_->callbacks, OnCallStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(link_->callbacks,
                                                             OnAccountRegistrationChanged);
    linphone_core_cbs_set_message_received(link_->callbacks, OnMessageReceived);
    linphone_core_cbs_set_global_state_changed(link_->callbacks, OnGlobalStateChanged);
    linphone_core_cbs_set_authentication_requested(link_->callbacks, OnAuthenticationRequested);
    linphone_core_add_callbacks(core, link_->callbacks);

    RegisterNullSoundCards(linphone_core_get_ms_factory(core), link_->options.nullSoundCards);
    linphone_core_reload_sound_devices(core);

    // kamailio routes the ACK wrongly when the contact is a GRUU.
    linphone_core_remove_supported_tag(core, "gruu");
    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);
    linphone_core_set_audio_port(core, -1);
    linphone_core_enable_ipv6(core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(core, TRUE);
    linphone_core_set_use_info_for_dtmf(core, FALSE);
    linphone_core_set_user_agent(core, link_->options.userAgent.c_str(), nullptr);
    linphone_core_set_ring(core, nullptr);
    linphone_core_set_ringback(core, nullptr);

    if (linphone_core_start(core) != 0) {
        Shutdown();
        return kRtcFail;
    }
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Shutdown() {
    CLinphoneLink& link = *link_;
    if (link.core == nullptr) {
        return kRtcOk;
    }
    LinphoneCore* core = link.core;
    PutInputLevelMetering(false);
    linphone_core_stop(core);
    for (auto& [call, session] : link.calls) {
        session->Detach();
    }
    for (auto& [room, session] : link.messageSessions) {
        session->Detach();
    }
    link.calls.clear();
    link.messageSessions.clear();
    link.dialling.reset();
    if (link.account != nullptr) {
        linphone_account_unref(link.account);
        link.account = nullptr;
    }
    link.enabledProfile.reset();
    linphone_core_remove_callbacks(core, link.callbacks);
    linphone_core_cbs_unref(link.callbacks);
    link.callbacks = nullptr;
    link.core = nullptr;
    linphone_core_unref(core);
    link.pending.clear();
    link.sink = nullptr;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PrepareForShutdown() {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    link_->asyncStopping = true;
    linphone_core_stop_async(link_->core);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutMaxBitrate(long bitsPerSecond) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // The stack's bandwidth limit counts packet overhead, so 56 kbit/s would rule out G.711
    // and refuse a far end that offers nothing else. The value is kept as the preference it
    // is; no codec is taken away.
    link_->maxBitrate = bitsPerSecond;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutEventFilter(long filter) {
    link_->filter = filter;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Advise(IRtcEventNotification* sink, unsigned long& cookie) {
    if (sink == nullptr) {
        return kRtcPointer;
    }
    if (link_->sink != nullptr) {
        return kRtcUnexpected;  // one subscriber
    }
    link_->sink = sink;
    link_->cookie = link_->nextCookie++;
    cookie = link_->cookie;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Unadvise(unsigned long cookie) {
    if (link_->sink == nullptr || cookie != link_->cookie) {
        return kRtcInvalidArg;
    }
    link_->sink = nullptr;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutListenForIncomingSessions(int mode) {
    // Always a dynamic port: the standard SIP port belongs to whatever else runs here.
    link_->listenMode = mode;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::QueryProvisioning(
    std::shared_ptr<IRtcClientProvisioning>& provisioning) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    provisioning = std::make_shared<CLinphoneProvisioning>(link_);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::SetPreferredMediaTypes(long mediaTypes, bool /*persistent*/) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // Audio only: video stays off whatever is asked beyond audio.
    return (mediaTypes & kRtcMediaAudio) != 0 ? kRtcOk : kRtcInvalidArg;
}

RtcResult CLinphoneRtcClient::GetPreferredAudioDevice(int device, std::string& name) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    const std::vector<std::string> names =
        device == kRtcDeviceSpeaker ? PlaybackDevices() : CaptureDevices();
    const char* current = device == kRtcDeviceSpeaker
                              ? linphone_core_get_playback_device(link_->core)
                              : linphone_core_get_capture_device(link_->core);
    if (names.empty() || current == nullptr) {
        return kRtcNoDevice;
    }
    // The stack answers with its device id; the client speaks in device names.
    name = DeviceName(link_->core, current);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutPreferredAudioDevice(int device, const std::string& name) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    const bool speaker = device == kRtcDeviceSpeaker;
    const std::string id =
        DeviceId(link_->core, name,
                 speaker ? LinphoneAudioDeviceCapabilityPlay : LinphoneAudioDeviceCapabilityRecord);
    if (id.empty()) {
        return kRtcInvalidArg;
    }
    const LinphoneStatus status = speaker
                                      ? linphone_core_set_playback_device(link_->core, id.c_str())
                                      : linphone_core_set_capture_device(link_->core, id.c_str());
    return status == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneRtcClient::CreateSession(RtcSessionType type, const std::string* /*local*/,
                                            const std::shared_ptr<IRtcProfile>& profile,
                                            long /*flags*/, std::shared_ptr<IRtcSession>& session) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    if (type != RtcSessionType::PcToPhone && type != RtcSessionType::PcToPc) {
        return kRtcInvalidArg;
    }
    if (profile == nullptr || std::dynamic_pointer_cast<CLinphoneProfile>(profile) == nullptr) {
        return kRtcInvalidProfile;
    }
    session = std::make_shared<CLinphoneSession>(link_, type);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::SendDtmf(int tone) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    static constexpr char kTones[] = "0123456789*#";
    if (tone < 0 || tone > 11) {
        return kRtcInvalidArg;
    }
    LinphoneCall* call = linphone_core_get_current_call(link_->core);
    if (call == nullptr) {
        return kRtcUnexpected;
    }
    return linphone_call_send_dtmf(call, kTones[tone]) == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneRtcClient::InvokeTuningWizard(void* /*parentWindow*/) {
    // No tuning dialog here: the devices are chosen at start.
    return link_->core == nullptr ? kRtcNotInitialized : kRtcOk;
}

RtcResult CLinphoneRtcClient::PlayRing(int /*ringType*/, bool /*play*/) {
    // Ring tones would go to the playback device; the null cards have nothing to hear.
    return link_->core == nullptr ? kRtcNotInitialized : kRtcOk;
}

RtcResult CLinphoneRtcClient::GetAudioDevices(int device, std::vector<std::string>& names) {
    if (link_->core == nullptr) {
        names.clear();
        return kRtcNotInitialized;
    }
    names = device == kRtcDeviceSpeaker ? PlaybackDevices() : CaptureDevices();
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutInputLevelMetering(bool on) {
    CLinphoneLink& link = *link_;
    if (link.meter != nullptr) {
        linphone_recorder_close(link.meter);
        linphone_recorder_unref(link.meter);
        link.meter = nullptr;
    }
    if (!on) {
        return kRtcOk;
    }
    if (link.core == nullptr) {
        return kRtcNotInitialized;
    }
    // The recorder captures from the preferred microphone through the stack's own graph and
    // measures each block; its file is the null device, so nothing accumulates.
    LinphoneRecorderParams* params = linphone_core_create_recorder_params(link.core);
    const std::string capture = linphone_core_get_capture_device(link.core) != nullptr
                                    ? linphone_core_get_capture_device(link.core)
                                    : "";
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(link.core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if (capture == linphone_audio_device_get_id(device)) {
            linphone_recorder_params_set_audio_device(params, device);
            break;
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    linphone_recorder_params_set_file_format(params, LinphoneRecorderFileFormatWav);
    LinphoneRecorder* meter = linphone_core_create_recorder(link.core, params);
    linphone_recorder_params_unref(params);
    if (meter == nullptr) {
        return kRtcFail;
    }
    const std::string file = MeterFile(link.options.dataFolder);
    if (file.empty() || linphone_recorder_open(meter, file.c_str()) != 0 ||
        linphone_recorder_start(meter) != 0) {
        linphone_recorder_close(meter);
        linphone_recorder_unref(meter);
        return kRtcFail;
    }
    link.meter = meter;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::GetInputLevel(float& level) {
    level = 0.0f;
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    if (link_->meter == nullptr) {
        return kRtcUnexpected;
    }
    level = linphone_recorder_get_capture_volume(link_->meter);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PlayTestTone() {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // The stack's local tone player on the preferred speaker: one second of the '#' key.
    linphone_core_play_dtmf(link_->core, '#', 1000);
    return kRtcOk;
}

void CLinphoneRtcClient::Iterate() {
    const std::shared_ptr<CLinphoneLink> link = link_;
    if (link->core == nullptr) {
        return;
    }
    linphone_core_iterate(link->core);
    if (link->refusedCredentials) {
        link->refusedCredentials = false;
        // Copy first: ending a call changes the map.
        std::vector<std::shared_ptr<CLinphoneSession>> sessions;
        for (const auto& [call, session] : link->calls) {
            sessions.push_back(session);
        }
        for (const auto& session : sessions) {
            session->AbandonSetUp(SipStatusResult(407));
        }
    }
    for (int i = 0; i < kEventsPerIterate && !link->pending.empty(); ++i) {
        auto [type, event] = std::move(link->pending.front());
        link->pending.pop_front();
        if (link->sink != nullptr && (link->filter & (1L << static_cast<int>(type))) != 0) {
            link->sink->Event(type, &event);
        }
    }
}

std::vector<std::string> CLinphoneRtcClient::CaptureDevices() const {
    return DeviceNames(link_->core, LinphoneAudioDeviceCapabilityRecord);
}

std::vector<std::string> CLinphoneRtcClient::PlaybackDevices() const {
    return DeviceNames(link_->core, LinphoneAudioDeviceCapabilityPlay);
}

int CLinphoneRtcClient::SipPort() const {
    if (link_->core == nullptr) {
        return 0;
    }
    LinphoneTransports* used = linphone_core_get_transports_used(link_->core);
    const int port = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    return port;
}

std::string CLinphoneRtcClient::LogFile() const {
    std::string folder = link_->options.dataFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder + kLogFileName;
}

RtcResult CLinphonePlatform::CreateClient(std::shared_ptr<IRtcClient>& client) {
    auto created = std::make_shared<CLinphoneRtcClient>(options_);
    last_ = created;
    client = std::move(created);
    return kRtcOk;
}

unsigned CLinphonePlatform::WaveInDeviceCount() {
    const auto client = last_.lock();
    return client != nullptr ? static_cast<unsigned>(client->CaptureDevices().size()) : 0;
}

unsigned CLinphonePlatform::WaveOutDeviceCount() {
    const auto client = last_.lock();
    return client != nullptr ? static_cast<unsigned>(client->PlaybackDevices().size()) : 0;
}

bool CLinphonePlatform::WaveInDeviceName(unsigned index, std::string& name) {
    const auto client = last_.lock();
    const auto names = client != nullptr ? client->CaptureDevices() : std::vector<std::string>{};
    if (index >= names.size()) {
        return false;
    }
    name = names[index];
    return true;
}

bool CLinphonePlatform::WaveOutDeviceName(unsigned index, std::string& name) {
    const auto client = last_.lock();
    const auto names = client != nullptr ? client->PlaybackDevices() : std::vector<std::string>{};
    if (index >= names.size()) {
        return false;
    }
    name = names[index];
    return true;
}

}  // namespace ovix::webcall
