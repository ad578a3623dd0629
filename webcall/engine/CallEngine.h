// The web-call engine: one SIP account, its provisioning document, registration, one call and
// one instant-message session at a time, DTMF tones, and every client event turned into a
// status code for the control (ICallStatusSink).
//
// Threading: none of its own. Every operation, every event and every status report runs on
// the host's thread. The host calls Iterate() about every IterateIntervalMs(); client events
// are delivered from inside that call, so a status report never arrives in the middle of an
// operation the host made. No locking.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "webcall/engine/AudioTuning.h"
#include "webcall/engine/CallStatusSink.h"
#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

// Fixed values of the service.
inline constexpr std::string_view kProfileKey = "7c3e91a4-52d8-4b6f-a0e3-9d1f64b2c580";
inline constexpr std::string_view kProviderName = "http://www.example.org/ringlet/provider";
inline constexpr std::string_view kDefaultUserId = "zephuser";
inline constexpr std::string_view kDefaultPassword = "tivok";
inline constexpr std::string_view kTransport = "UDP";
inline constexpr int kReRegisterIntervalSeconds = 1800;
inline constexpr long kMaxBitrateHigh = 120000;
inline constexpr long kMaxBitrateLow = 56000;
inline constexpr long kEngineEventFilter = 0x8F;

// Call states and instant-message states; the same numbers are reported as status codes.
inline constexpr int kCallIdle = 0;
inline constexpr int kCallIncoming = 2;
inline constexpr int kCallAnswering = 4;
inline constexpr int kCallInProgress = 5;
inline constexpr int kCallConnected = 8;
inline constexpr int kCallDisconnected = 9;
inline constexpr int kImIdle = 20;
inline constexpr int kImIncoming = 22;
inline constexpr int kImAnswering = 24;
inline constexpr int kImInProgress = 25;
inline constexpr int kImConnected = 28;
inline constexpr int kImDisconnected = 29;

struct CallEngineOptions {
    // The systems where the preferred media types are set at start (the XP-class systems of
    // the original platform). Here: a property of the host, set by default.
    bool setPreferredMediaTypes = true;
};

class CCallEngine final : private IRtcEventNotification {
public:
    CCallEngine(IRtcPlatform& platform, CallEngineOptions options = {});
    ~CCallEngine() override;
    CCallEngine(const CCallEngine&) = delete;
    CCallEngine& operator=(const CCallEngine&) = delete;

    // Brings up the client; 0 on success, else the failing result. A started engine returns 0.
    RtcResult Start(ICallStatusSink* sink);

    void SetAccount(const std::string& userId);
    void SetPassword(const std::string& password);
    void SetProxyHost(const std::string& host);
    void LoadProfile();
    void Register();
    void Unregister();
    RtcResult CreateCall();
    RtcResult AddCallee(const std::string& uri);
    RtcResult Answer();
    RtcResult Hangup(int reason);
    void SendTone(char tone);
    // 0, or -1 when no client is held.
    short SetBandwidth(int flag);
    void RunTuningWizard();
    // The client's tuning operations for a tuning dialog; null without a client.
    std::unique_ptr<CAudioTuning> OpenAudioTuning();
    void Ring(int ringType);
    void Stop();

    // The host's loop, about every IterateIntervalMs(): client work and event delivery.
    void Iterate();
    static constexpr int IterateIntervalMs() { return 20; }

    const std::string& UserId() const { return userId_; }
    const std::string& ProxyHost() const { return proxyHost_; }
    const std::string& UserUri() const { return userUri_; }
    static constexpr int ReRegisterInterval() { return kReRegisterIntervalSeconds; }
    const std::string& ProvisioningDocument() const { return document_; }
    int CallState() const { return callState_; }
    int ImState() const { return imState_; }
    bool Started() const { return started_; }
    bool ClientInitialized() const { return clientInitialized_; }
    bool HasClient() const { return client_ != nullptr; }

    // The provisioning document for these values, exactly as LoadProfile writes it.
    static std::string BuildProvisioningDocument(const std::string& userId,
                                                 const std::string& password,
                                                 const std::string& userUri,
                                                 const std::string& proxyHost);

private:
    RtcResult Event(RtcEventType type, const RtcEventObject* event) override;
    void OnClientEvent(const RtcClientEvent& event);
    void OnRegistrationEvent(const RtcRegistrationStateChangeEvent& event);
    RtcResult OnSessionStateEvent(const RtcSessionStateChangeEvent& event);
    void OnMessagingEvent(const RtcMessagingEvent& event);
    void OnIncomingCall(const std::shared_ptr<IRtcSession>& session);
    void OnCallInProgress(RtcResult statusCode);
    void OnDisconnected(const std::shared_ptr<IRtcSession>& session, RtcResult statusCode);
    // Releases the call session and its objects, first ending it in the stack unless that has
    // just failed; a call the page knew as live is reported as ended.
    void ForgetCallSession(bool endInStack);
    void AbandonClient();
    void ReleaseObjects();
    void RebuildUserUri();
    void Report(int code, int ringAction = kRingActionNone);

    IRtcPlatform& platform_;
    CallEngineOptions options_;
    ICallStatusSink* sink_ = nullptr;

    std::string userId_;
    std::string password_;
    std::string proxyHost_;
    std::string userUri_;
    std::string document_;

    std::shared_ptr<IRtcClient> client_;
    std::shared_ptr<IRtcClientProvisioning> provisioning_;
    std::shared_ptr<IRtcProfile> profile_;
    std::shared_ptr<IRtcProfile> enabledProfile_;  // the profile registered last, if any
    std::shared_ptr<IRtcSession> callSession_;
    std::shared_ptr<IRtcSession> imSession_;
    std::shared_ptr<IRtcSessionCallControl> callControl_;
    std::shared_ptr<IRtcEnumParticipants> participants_;
    std::shared_ptr<IRtcParticipant> participant_;
    unsigned long adviseCookie_ = 0;

    int callState_ = kCallIdle;
    int imState_ = kImIdle;
    bool clientInitialized_ = false;
    bool started_ = false;
    bool lowBandwidth_ = false;
    bool answered_ = false;  // the held call session was answered
};

}  // namespace ovix::webcall
