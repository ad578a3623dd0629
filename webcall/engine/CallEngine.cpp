/*
 * Drives one IRtcClient for the control: Start creates and initializes it, subscribes the engine
 * to its events and picks audio devices, and Stop shuts it down and drops the held sessions.
 * Account setters feed a provisioning document that LoadProfile turns into a profile, which
 * Register and Unregister enable and disable. At most one call session and one IM session are
 * held; Event sorts the client's events, ignores most of those of sessions not held, and turns
 * state changes into numeric codes given to the sink through Report. Iterate lets the client run
 * its pending work.
 */
#include "webcall/engine/CallEngine.h"

#include "config/ServerHosts.h"

namespace ovix::webcall {

namespace {

// The default proxy is the SIP proxy host of the configuration tables (plain ASCII).
std::string DefaultProxyHost() {
    std::string host;
    // Each UTF-16 unit is narrowed to one char, which keeps the text only while it is ASCII.
    for (char16_t c : config::kServerHosts.sipProxy) {
        host.push_back(static_cast<char>(c));
    }
    return host;
}

// Error and Rejected give the same code; 0 is the only value Report is skipped for and no listed
// state gives it.
int RegistrationCode(RtcRegistrationState state) {
    switch (state) {
        case RtcRegistrationState::NotRegistered:
            return 201;
        case RtcRegistrationState::Registering:
            return 202;
        case RtcRegistrationState::Registered:
            return 203;
        case RtcRegistrationState::Rejected:
            return 204;
        case RtcRegistrationState::Unregistering:
            return 205;
        case RtcRegistrationState::Error:
            return 204;
        case RtcRegistrationState::LoggedOff:
            return 207;
        case RtcRegistrationState::LocalPresenceLoggedOff:
            return 208;
        case RtcRegistrationState::RemotePresenceLoggedOff:
            return 209;
    }
    return 0;
}

// A timeout and the SIP statuses 404, 407, 408 and 486 have codes of their own; any other status,
// including success, gives 109.
int DisconnectCode(RtcResult status) {
    if (status == kRtcTimeout) {
        return 107;
    }
    if (status == SipStatusResult(404)) {
        return 102;
    }
    if (status == SipStatusResult(407)) {
        return 105;
    }
    if (status == SipStatusResult(408)) {
        return 104;
    }
    if (status == SipStatusResult(486)) {
        return 103;
    }
    return 109;
}

}  // namespace

CCallEngine::CCallEngine(IRtcPlatform& platform, CallEngineOptions options)
    : platform_(platform),
      options_(options),
      userId_(kDefaultUserId),
      password_(kDefaultPassword),
      proxyHost_(DefaultProxyHost()) {
    // Construction only sets defaults and the URI; the platform is first used by Start.
    RebuildUserUri();
}

CCallEngine::~CCallEngine() {
    Stop();
}

void CCallEngine::RebuildUserUri() {
    userUri_ = "sip:" + userId_ + "@" + proxyHost_;
}

void CCallEngine::Report(int code, int ringAction) {
    // Codes are dropped while no sink is set (before Start, or after Start with null).
    if (sink_ != nullptr) {
        sink_->OnStatus(code, ringAction);
    }
}

RtcResult CCallEngine::Start(ICallStatusSink* sink) {
    // A second Start returns kRtcOk and changes nothing, not even the sink.
    if (started_) {
        return kRtcOk;
    }
    // Set before the client exists, so a failed start still keeps this sink.
    sink_ = sink;
    platform_.InitializeApartment();

    std::shared_ptr<IRtcClient> client;
    RtcResult result = platform_.CreateClient(client);
    if (result != kRtcOk || client == nullptr) {
        // A success that yields no client is reported as kRtcPointer.
        return result != kRtcOk ? result : kRtcPointer;
    }
    client_ = std::move(client);

    // Marked before Initialize and cleared on its failure, so Stop shuts down only a client that
    // initialized.
    clientInitialized_ = true;
    result = client_->Initialize();
    if (result != kRtcOk) {
        client_.reset();
        clientInitialized_ = false;
        return result;
    }
    // lowBandwidth_ picks the starting bitrate; SetBandwidth changes it later without touching
    // that field.
    client_->PutMaxBitrate(lowBandwidth_ ? kMaxBitrateLow : kMaxBitrateHigh);

    result = client_->PutEventFilter(kEngineEventFilter);
    if (result == kRtcOk) {
        result = client_->Advise(this, adviseCookie_);
    }
    // A failed event filter or Advise shuts the client down and drops it, so Stop later finds
    // nothing to shut down.
    if (result != kRtcOk) {
        client_->Shutdown();
        client_.reset();
        clientInitialized_ = false;
        return result;
    }

    client_->PutListenForIncomingSessions(kRtcListenBoth);
    // From here on Start counts as done: started_ is set whatever these calls return, and the
    // value returned is the last one assigned to result.
    result = client_->QueryProvisioning(provisioning_);
    if (options_.setPreferredMediaTypes) {
        result = client_->SetPreferredMediaTypes(kRtcMediaAudio, true);
    }
    Report(kCallIdle);
    started_ = true;

    std::string speaker;
    // A missing speaker is reported as 106 before the device choices below.
    if (client_->GetPreferredAudioDevice(kRtcDeviceSpeaker, speaker) == kRtcNoDevice) {
        Report(106);
    }
    // With two or more devices of a kind the last one is preferred; with one the client's
    // default stays.
    std::string name;
    // Example: with three capture devices, index 2 is named and preferred; with one device nothing
    // is sent and the client keeps its default.
    if (const unsigned count = platform_.WaveInDeviceCount(); count >= 2) {
        if (platform_.WaveInDeviceName(count - 1, name)) {
            client_->PutPreferredAudioDevice(kRtcDeviceMicrophone, name);
        }
    }
    if (const unsigned count = platform_.WaveOutDeviceCount(); count >= 2) {
        if (platform_.WaveOutDeviceName(count - 1, name)) {
            client_->PutPreferredAudioDevice(kRtcDeviceSpeaker, name);
        }
    }
    return result;
}

std::string CCallEngine::BuildProvisioningDocument(const std::string& userId,
                                                   const std::string& password,
                                                   const std::string& userUri,
                                                   const std::string& proxyHost) {
    std::string doc;
    // The proxy host is written twice, as the proxy and as the registrar, hence its size doubled.
    doc.reserve(512 + userId.size() + password.size() + userUri.size() + 2 * proxyHost.size());
    // Every value is inserted as given, between the quotes of its attribute.
    doc += " <provision key=\"";
    doc += kProfileKey;
    doc += "\"";
    doc += "\n name=\"";
    doc += kProviderName;
    doc += "\">";
    doc += "\n<user account=\"";
    doc += userId;
    doc += "\" \n password=\"";
    doc += password;
    doc += "\" \n uri=\"";
    doc += userUri;
    doc += "\" />";
    doc += "\n <sipsrv addr=\"";
    doc += proxyHost;
    doc += "\" \n protocol=\"";
    doc += kTransport;
    doc += "\" \n auth=\"digest\"";
    doc += "\n role=\"proxy\">";
    doc += "\n <session party=\"first\" type=\"pc2ph\" />";
    doc += "\n </sipsrv>\n";
    doc += "\n <sipsrv addr=\"";
    doc += proxyHost;
    doc += "\" \n protocol=\"";
    doc += kTransport;
    doc += "\" \n auth=\"digest\"";
    doc += "\n role=\"registrar\" />\n";
    doc += "\n</provision>";
    return doc;
}

void CCallEngine::SetAccount(const std::string& userId) {
    // Setters only update fields and the URI; nothing reaches the stack until LoadProfile and
    // Register.
    userId_ = userId;
    RebuildUserUri();
}

void CCallEngine::SetPassword(const std::string& password) {
    password_ = password;
    RebuildUserUri();
}

void CCallEngine::SetProxyHost(const std::string& host) {
    proxyHost_ = host;
    RebuildUserUri();
}

void CCallEngine::LoadProfile() {
    document_ = BuildProvisioningDocument(userId_, password_, userUri_, proxyHost_);
    // The document is rebuilt even without provisioning; then no profile is created and profile_
    // stays as it was.
    if (provisioning_ == nullptr) {
        return;
    }
    std::shared_ptr<IRtcProfile> profile;
    const RtcResult created = provisioning_->CreateProfile(document_, profile);
    if ((created != kRtcOk || profile == nullptr) && enabledProfile_ != nullptr) {
        // The new account is refused: the one registered until now must not stay registered
        // under the page's feet, since no profile is left through which Unregister could
        // reach it.
        provisioning_->DisableProfile(enabledProfile_);
        enabledProfile_.reset();
    }
    // Replaced even when creation failed, so after a refused account profile_ may be null and
    // Unregister does nothing.
    profile_ = std::move(profile);
}

void CCallEngine::Register() {
    if (provisioning_ != nullptr) {
        if (provisioning_->EnableProfile(profile_, kRtcRegisterAll) == kRtcOk &&
            profile_ != nullptr) {
            // Remembered so LoadProfile can disable the registered profile if a later account is
            // refused.
            enabledProfile_ = profile_;
        }
    }
}

void CCallEngine::Unregister() {
    if (provisioning_ != nullptr && profile_ != nullptr) {
        provisioning_->DisableProfile(profile_);
        // enabledProfile_ is cleared only when it is the profile just disabled.
        if (enabledProfile_ == profile_) {
            enabledProfile_.reset();
        }
    }
}

RtcResult CCallEngine::CreateCall() {
    // A call still held (being placed, ringing, or up while its termination is under way) is
    // replaced: it is ended in the stack first, so that nothing the engine forgets stays alive
    // there, and the page is told that it ended, as its own events are no longer applied.
    ForgetCallSession(true);
    answered_ = false;
    if (client_ == nullptr) {
        return kRtcNotInitialized;
    }
    std::shared_ptr<IRtcSession> session;
    RtcResult result = client_->CreateSession(RtcSessionType::PcToPhone, nullptr, profile_,
                                              kRtcForceProfile, session);
    if (result != kRtcOk) {
        return result;
    }
    // Cleared first, so a failed query holds no stale call control; the session is held only once
    // that query succeeds.
    callControl_.reset();
    result = session->QueryCallControl(callControl_);
    if (result != kRtcOk) {
        return result;
    }
    callSession_ = std::move(session);
    return kRtcOk;
}

RtcResult CCallEngine::AddCallee(const std::string& uri) {
    // The callee's participant is cleared first, so a failure holds none.
    participant_.reset();
    if (callSession_ == nullptr) {
        return kRtcPointer;
    }
    // The URI is passed as both the participant's name and address; a failed add drops the session
    // without ending it in the stack or reporting anything.
    const RtcResult result = callSession_->AddParticipant(uri, uri, participant_);
    if (result != kRtcOk) {
        callSession_.reset();
    }
    return result;
}

RtcResult CCallEngine::Answer() {
    if (callSession_ == nullptr) {
        return kRtcPointer;
    }
    // A second request (a double click) for a call that is being or has been answered keeps
    // it; the stack would refuse the second answer and the call would be forgotten.
    if (answered_ || callState_ == kCallAnswering || callState_ == kCallConnected) {
        return kRtcOk;
    }
    // answered_ is set only when the stack accepts, closing the window before the Answering event
    // arrives.
    const RtcResult result = callSession_->Answer();
    if (result != kRtcOk) {
        // With answered_ still false, a ringing call is ended as rejected and its end reported to
        // the page.
        ForgetCallSession(true);
    } else {
        answered_ = true;
    }
    return result;
}

RtcResult CCallEngine::Hangup(int reason) {
    RtcResult result = kRtcOk;
    if (callSession_ != nullptr) {
        // Call control is dropped at once; the session is held until its Disconnected event,
        // unless Terminate fails, when it is forgotten without a second end in the stack.
        callControl_.reset();
        result = callSession_->Terminate(reason);
        if (result != kRtcOk) {
            ForgetCallSession(false);
        }
    }
    if (imSession_ != nullptr) {
        // When both sessions exist the IM result is the one returned.
        result = imSession_->Terminate(reason);
        if (result != kRtcOk) {
            imSession_.reset();
        }
    }
    return result;
}

void CCallEngine::SendTone(char tone) {
    if (client_ == nullptr) {
        return;
    }
    // Example: '7' sends 7, '*' sends 10, '#' sends 11; any other character sends nothing.
    int code = -1;
    if (tone >= '0' && tone <= '9') {
        code = tone - '0';
    } else if (tone == '*') {
        code = 10;
    } else if (tone == '#') {
        code = 11;
    }
    if (code >= 0) {
        client_->SendDtmf(code);
    }
}

short CCallEngine::SetBandwidth(int flag) {
    if (client_ == nullptr) {
        return -1;
    }
    // 0 selects the low bitrate and any other flag the high one; -1 only without a client.
    client_->PutMaxBitrate(flag == 0 ? kMaxBitrateLow : kMaxBitrateHigh);
    return 0;
}

void CCallEngine::RunTuningWizard() {
    if (client_ != nullptr) {
        client_->InvokeTuningWizard(nullptr);
    }
}

std::unique_ptr<CAudioTuning> CCallEngine::OpenAudioTuning() {
    if (client_ == nullptr) {
        return nullptr;
    }
    // CAudioTuning holds the client as a weak pointer, so the tuning object does not keep the
    // client alive after Stop.
    return std::make_unique<CAudioTuning>(client_);
}

void CCallEngine::Ring(int ringType) {
    if (client_ != nullptr) {
        client_->PlayRing(ringType, true);
    }
}

void CCallEngine::ForgetCallSession(bool endInStack) {
    if (callSession_ == nullptr) {
        return;
    }
    // false is used when the stack has already refused the session, so it is not ended twice.
    if (endInStack) {
        // A ringing call that was never answered is refused; anything else ends normally
        // (a call still being placed is cancelled).
        const bool ringing = callState_ == kCallIncoming && !answered_;
        callSession_->Terminate(ringing ? kRtcTerminateReject : kRtcTerminateNormal);
    }
    callSession_.reset();
    callControl_.reset();
    participant_.reset();
    participants_.reset();
    // The page was told this call rings, is answered, is being placed or is up: its end is
    // reported here, since the session's own disconnect no longer matches the held one. The
    // disconnect's ring action stops the ring timers of the dropped call.
    if (callState_ == kCallIncoming || callState_ == kCallAnswering ||
        callState_ == kCallInProgress || callState_ == kCallConnected) {
        // The same order as a held call's own disconnect in OnDisconnected: a reason code, the
        // disconnected state with its ring action, then 1.
        Report(109);
        callState_ = kCallDisconnected;
        Report(kCallDisconnected, kRingActionStopOnDisconnect);
        Report(1);
    }
}

void CCallEngine::ReleaseObjects() {
    // Per-call objects go first and the held call is ended before the client goes; imSession_ is
    // left as it is.
    participant_.reset();
    participants_.reset();
    callControl_.reset();
    if (callSession_ != nullptr) {
        callSession_->Terminate(kRtcTerminateNormal);
        callSession_.reset();
    }
    client_.reset();
    clientInitialized_ = false;
}

void CCallEngine::Stop() {
    // Runs from the destructor as well; a repeated Stop only resets pointers that are already
    // empty.
    if (clientInitialized_ && client_ != nullptr) {
        client_->Shutdown();
    }
    ReleaseObjects();
}

void CCallEngine::AbandonClient() {
    if (client_ != nullptr) {
        // Unlike Stop, the engine unsubscribes first and shuts the client down whether or not it
        // initialized.
        client_->Unadvise(adviseCookie_);
        client_->Shutdown();
    }
    ReleaseObjects();
}

void CCallEngine::Iterate() {
    // Keep the client alive while it delivers: a handler may release the engine's reference.
    if (const std::shared_ptr<IRtcClient> client = client_) {
        client->Iterate();
    }
}

RtcResult CCallEngine::Event(RtcEventType type, const RtcEventObject* event) {
    // A null event is ignored, as is one whose payload does not match its type; only session-state
    // events can return other than kRtcOk.
    if (event == nullptr) {
        return kRtcOk;
    }
    switch (type) {
        case RtcEventType::Client:
            if (const auto* e = std::get_if<RtcClientEvent>(event)) {
                OnClientEvent(*e);
            }
            break;
        case RtcEventType::RegistrationStateChange:
            if (const auto* e = std::get_if<RtcRegistrationStateChangeEvent>(event)) {
                OnRegistrationEvent(*e);
            }
            break;
        case RtcEventType::SessionStateChange:
            if (const auto* e = std::get_if<RtcSessionStateChangeEvent>(event)) {
                return OnSessionStateEvent(*e);
            }
            break;
        case RtcEventType::SessionOperationComplete:
            // Cookie and status are read and not used.
            break;
        case RtcEventType::Messaging:
            if (const auto* e = std::get_if<RtcMessagingEvent>(event)) {
                OnMessagingEvent(*e);
            }
            break;
        default:
            break;
    }
    return kRtcOk;
}

void CCallEngine::OnClientEvent(const RtcClientEvent& event) {
    // Only the cleanup-done event is handled; all other client events are ignored.
    if (event.eventType == kRtcClientEventAsyncCleanupDone) {
        AbandonClient();
    }
}

void CCallEngine::OnRegistrationEvent(const RtcRegistrationStateChangeEvent& event) {
    if (const int code = RegistrationCode(event.state); code != 0) {
        Report(code);
    }
}

void CCallEngine::OnMessagingEvent(const RtcMessagingEvent& event) {
    if (event.eventType != kRtcMessagingMessage) {
        return;
    }
    // The text is read and discarded: an instant message is only accepted during a call.
    if (callState_ != kCallInProgress && callState_ != kCallConnected && imSession_ != nullptr) {
        imSession_->Terminate(kRtcTerminateNormal);
    }
}

RtcResult CCallEngine::OnSessionStateEvent(const RtcSessionStateChangeEvent& event) {
    const std::shared_ptr<IRtcSession>& session = event.session;
    if (session == nullptr) {
        return kRtcPointer;
    }
    RtcSessionType type = RtcSessionType::PcToPhone;
    // The type query's result is not checked; a failure leaves the default, so the session is
    // treated as a call.
    session->GetType(type);
    const bool im = type == RtcSessionType::Im;
    // Each event is applied only to the session it belongs to: a session the engine does not
    // hold (one it replaced, ended or refused) reports nothing more. A new incoming session
    // is the one exception, and its own rules decide whether it is held.
    if (event.state != RtcSessionState::Incoming && event.state != RtcSessionState::Disconnected &&
        event.state <= RtcSessionState::Refer && session != (im ? imSession_ : callSession_)) {
        return kRtcOk;
    }

    switch (event.state) {
        case RtcSessionState::Idle:
            // Idle resets both the call and the IM state and reports each.
            callState_ = kCallIdle;
            imState_ = kImIdle;
            Report(kCallIdle);
            Report(kImIdle);
            break;
        case RtcSessionState::Incoming:
            if (im) {
                // A new IM session replaces any held one.
                imSession_ = session;
                imState_ = kImIncoming;
                Report(kImIncoming);
            } else {
                OnIncomingCall(session);
            }
            break;
        case RtcSessionState::Answering:
            if (im) {
                imState_ = kImAnswering;
                Report(kImAnswering);
            } else {
                callState_ = kCallAnswering;
                Report(kCallAnswering);
            }
            break;
        case RtcSessionState::InProgress:
            if (im) {
                imState_ = kImInProgress;
                Report(kImInProgress);
            } else {
                OnCallInProgress(event.statusCode);
            }
            break;
        case RtcSessionState::Connected:
            if (im) {
                imState_ = kImConnected;
                Report(kImConnected);
            } else {
                callState_ = kCallConnected;
                // Connected carries a ring action, while Answering carries none.
                Report(kCallConnected, kRingActionStopOnConnect);
            }
            break;
        case RtcSessionState::Disconnected:
            OnDisconnected(session, event.statusCode);
            break;
        case RtcSessionState::Hold:
            // Hold and Refer are reported without changing any held state.
            Report(6);
            break;
        case RtcSessionState::Refer:
            Report(7);
            break;
        default:
            // An unknown state is the only case that returns a failure to the client.
            return kRtcUnexpected;
    }
    return kRtcOk;
}

void CCallEngine::OnIncomingCall(const std::shared_ptr<IRtcSession>& session) {
    if (callSession_ != nullptr) {
        // Only one call is held: any other incoming call is refused as busy.
        session->Terminate(kRtcTerminateBusy);
        return;
    }
    callSession_ = session;
    answered_ = false;
    callControl_.reset();
    if (session->QueryCallControl(callControl_) != kRtcOk || callControl_ == nullptr) {
        session->Terminate(kRtcTerminateBusy);
        return;
    }
    bool referred = false;
    // Read and not used.
    callControl_->GetIsReferred(referred);
    participants_.reset();
    participant_.reset();
    if (session->EnumerateParticipants(participants_) == kRtcOk && participants_ != nullptr) {
        // Only the first participant of the incoming call is kept.
        participants_->Next(participant_);
    }
    callState_ = kCallIncoming;
    Report(kCallIncoming, kRingActionIncoming);
}

void CCallEngine::OnCallInProgress(RtcResult statusCode) {
    callState_ = kCallInProgress;
    Report(kCallInProgress);
    // 180 is reported as 101 with the ringback action; 404, 486 and 408 get their codes after
    // InProgress, and other statuses only InProgress.
    if (statusCode == SipStatusResult(180)) {
        Report(101, kRingActionRingback);
    } else if (statusCode == SipStatusResult(404)) {
        Report(102);
    } else if (statusCode == SipStatusResult(486)) {
        Report(103);
    } else if (statusCode == SipStatusResult(408)) {
        Report(104);
    }
}

void CCallEngine::OnDisconnected(const std::shared_ptr<IRtcSession>& session,
                                 RtcResult statusCode) {
    // Only the held call is reported; the disconnect of a session already forgotten passes the
    // filter and ends here with nothing done.
    if (callSession_ != nullptr && session == callSession_) {
        Report(DisconnectCode(statusCode));
        callControl_.reset();
        participant_.reset();
        participants_.reset();
        callSession_.reset();
        callState_ = kCallDisconnected;
        Report(kCallDisconnected, kRingActionStopOnDisconnect);
        Report(1);
        if (imSession_ != nullptr && imState_ == kImConnected) {
            // A connected IM session ends with the call; its own Disconnected event later reports
            // the IM end.
            imSession_->Terminate(kRtcTerminateNormal);
        }
    }
    // Checked separately from the call branch, so an IM disconnect is handled whether or not a
    // call is held.
    if (imSession_ != nullptr && session == imSession_) {
        imSession_.reset();
        imState_ = kImDisconnected;
        Report(kImDisconnected);
        Report(21);
    }
}

}  // namespace ovix::webcall
