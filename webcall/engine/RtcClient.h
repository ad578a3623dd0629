// The real-time-communications client the call engine drives: a client with provisioning,
// profiles, sessions, call control, participants and event notification. Results are 32-bit
// values numbered as the client platform numbers them (0 success, negative failure; SIP
// failures as 0x80EF0000 | status). Objects are reference counted through shared_ptr: a
// holder releases one by resetting its pointer.
//
// Threading: single-threaded. Every call and every event happens on the thread that created
// the client. The client has no thread of its own that calls back: the host calls Iterate()
// about every 20 ms and events are delivered from inside that call, never from inside another
// call on the client (so an event handler may call the client freely).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ovix::webcall {

using RtcResult = std::int32_t;

inline constexpr RtcResult kRtcOk = 0;
inline constexpr RtcResult kRtcFalse = 1;  // success, "nothing done"
inline constexpr RtcResult kRtcNotImplemented = static_cast<RtcResult>(0x80004001);
inline constexpr RtcResult kRtcNoInterface = static_cast<RtcResult>(0x80004002);
inline constexpr RtcResult kRtcPointer = static_cast<RtcResult>(0x80004003);
inline constexpr RtcResult kRtcFail = static_cast<RtcResult>(0x80004005);
inline constexpr RtcResult kRtcUnexpected = static_cast<RtcResult>(0x8000FFFF);
inline constexpr RtcResult kRtcInvalidArg = static_cast<RtcResult>(0x80070057);
inline constexpr RtcResult kRtcNotInitialized = static_cast<RtcResult>(0x80EE0003);
inline constexpr RtcResult kRtcTimeout = static_cast<RtcResult>(0x80EE000C);
inline constexpr RtcResult kRtcNoDevice = static_cast<RtcResult>(0x80EE002D);
inline constexpr RtcResult kRtcInvalidProfile = static_cast<RtcResult>(0x80EE0016);

// A SIP final status as a result: failures 0x80EF0000 | status, informational and success
// statuses 0x00EF0000 | status (180 Ringing is 0x00EF00B4).
constexpr RtcResult SipStatusResult(int status) {
    const auto base = status >= 300 ? 0x80EF0000u : 0x00EF0000u;
    return static_cast<RtcResult>(base | static_cast<std::uint32_t>(status & 0xFFFF));
}

enum class RtcSessionType : int { PcToPc = 0, PcToPhone = 1, PhoneToPhone = 2, Im = 3 };

enum class RtcSessionState : int {
    Idle = 0,
    Incoming = 1,
    Answering = 2,
    InProgress = 3,
    Connected = 4,
    Disconnected = 5,
    Hold = 6,
    Refer = 7,
};

enum class RtcRegistrationState : int {
    NotRegistered = 0,
    Registering = 1,
    Registered = 2,
    Rejected = 3,
    Unregistering = 4,
    Error = 5,
    LoggedOff = 6,
    LocalPresenceLoggedOff = 7,
    RemotePresenceLoggedOff = 8,
};

// Event types; the filter bit of type N is 1 << N.
enum class RtcEventType : int {
    Client = 0,
    RegistrationStateChange = 1,
    SessionStateChange = 2,
    SessionOperationComplete = 3,
    Participant = 4,
    MediaEvent = 5,
    IntensityEvent = 6,
    Messaging = 7,
};

inline constexpr int kRtcClientEventAsyncCleanupDone = 3;
inline constexpr int kRtcMessagingMessage = 0;
inline constexpr int kRtcMessagingStatus = 1;

// Termination reasons and ring types.
inline constexpr int kRtcTerminateNormal = 0;
inline constexpr int kRtcTerminateBusy = 2;
inline constexpr int kRtcTerminateReject = 3;
inline constexpr int kRtcTerminateTimeout = 4;
inline constexpr int kRtcRingPhone = 0;
inline constexpr int kRtcRingRingback = 2;

// Audio devices.
inline constexpr int kRtcDeviceSpeaker = 0;
inline constexpr int kRtcDeviceMicrophone = 1;

// Profile registration flags: register for all four kinds.
inline constexpr long kRtcRegisterAll = 15;
// Session creation flag: use exactly the given profile.
inline constexpr long kRtcForceProfile = 1;
// Listening for incoming sessions: dynamic port and the standard SIP port.
inline constexpr int kRtcListenBoth = 2;
// Media types: audio send and receive.
inline constexpr long kRtcMediaAudio = 3;

class IRtcProfile {
public:
    virtual ~IRtcProfile() = default;
};

class IRtcParticipant {
public:
    virtual ~IRtcParticipant() = default;
    virtual std::string UserUri() const = 0;
};

class IRtcEnumParticipants {
public:
    virtual ~IRtcEnumParticipants() = default;
    // The next participant; kRtcFalse and a null pointer at the end.
    virtual RtcResult Next(std::shared_ptr<IRtcParticipant>& participant) = 0;
};

class IRtcSessionCallControl {
public:
    virtual ~IRtcSessionCallControl() = default;
    virtual RtcResult GetIsReferred(bool& referred) = 0;
};

class IRtcSession {
public:
    virtual ~IRtcSession() = default;
    virtual RtcResult GetType(RtcSessionType& type) = 0;
    virtual RtcResult AddParticipant(const std::string& address, const std::string& name,
                                     std::shared_ptr<IRtcParticipant>& participant) = 0;
    virtual RtcResult Answer() = 0;
    virtual RtcResult Terminate(int reason) = 0;
    virtual RtcResult EnumerateParticipants(
        std::shared_ptr<IRtcEnumParticipants>& participants) = 0;
    // The session's call-control interface; kRtcNoInterface for a message session.
    virtual RtcResult QueryCallControl(std::shared_ptr<IRtcSessionCallControl>& control) = 0;
};

// Event objects: what the handler may query for, by event type.
struct RtcClientEvent {
    int eventType = 0;
};
struct RtcRegistrationStateChangeEvent {
    RtcRegistrationState state = RtcRegistrationState::NotRegistered;
    RtcResult statusCode = kRtcOk;
};
struct RtcSessionStateChangeEvent {
    std::shared_ptr<IRtcSession> session;
    RtcSessionState state = RtcSessionState::Idle;
    RtcResult statusCode = kRtcOk;
};
struct RtcSessionOperationCompleteEvent {
    long cookie = 0;
    RtcResult statusCode = kRtcOk;
};
struct RtcMessagingEvent {
    std::shared_ptr<IRtcSession> session;
    int eventType = kRtcMessagingMessage;
    std::string message;
};
using RtcEventObject =
    std::variant<RtcClientEvent, RtcRegistrationStateChangeEvent, RtcSessionStateChangeEvent,
                 RtcSessionOperationCompleteEvent, RtcMessagingEvent>;

class IRtcEventNotification {
public:
    virtual ~IRtcEventNotification() = default;
    // `event` may be null.
    virtual RtcResult Event(RtcEventType type, const RtcEventObject* event) = 0;
};

class IRtcClientProvisioning {
public:
    virtual ~IRtcClientProvisioning() = default;
    virtual RtcResult CreateProfile(const std::string& document,
                                    std::shared_ptr<IRtcProfile>& profile) = 0;
    virtual RtcResult EnableProfile(const std::shared_ptr<IRtcProfile>& profile,
                                    long registerFlags) = 0;
    virtual RtcResult DisableProfile(const std::shared_ptr<IRtcProfile>& profile) = 0;
};

class IRtcClient {
public:
    virtual ~IRtcClient() = default;

    virtual RtcResult Initialize() = 0;
    virtual RtcResult Shutdown() = 0;
    // Starts the asynchronous clean-up that ends with client event 3.
    virtual RtcResult PrepareForShutdown() = 0;
    virtual RtcResult PutMaxBitrate(long bitsPerSecond) = 0;
    virtual RtcResult PutEventFilter(long filter) = 0;
    // The connection point for IRtcEventNotification: Advise hands out a cookie.
    virtual RtcResult Advise(IRtcEventNotification* sink, unsigned long& cookie) = 0;
    virtual RtcResult Unadvise(unsigned long cookie) = 0;
    virtual RtcResult PutListenForIncomingSessions(int mode) = 0;
    virtual RtcResult QueryProvisioning(std::shared_ptr<IRtcClientProvisioning>& provisioning) = 0;
    virtual RtcResult SetPreferredMediaTypes(long mediaTypes, bool persistent) = 0;
    virtual RtcResult GetPreferredAudioDevice(int device, std::string& name) = 0;
    virtual RtcResult PutPreferredAudioDevice(int device, const std::string& name) = 0;
    virtual RtcResult CreateSession(RtcSessionType type, const std::string* localPhoneUri,
                                    const std::shared_ptr<IRtcProfile>& profile, long flags,
                                    std::shared_ptr<IRtcSession>& session) = 0;
    virtual RtcResult SendDtmf(int tone) = 0;
    virtual RtcResult InvokeTuningWizard(void* parentWindow) = 0;
    virtual RtcResult PlayRing(int ringType, bool play) = 0;

    // Audio tuning, for a tuning dialog of the host's. A client without it keeps these
    // defaults, which say so.
    // The names of the devices of a kind (kRtcDeviceSpeaker, kRtcDeviceMicrophone) in the
    // client's order: the names that Get/PutPreferredAudioDevice take and give.
    virtual RtcResult GetAudioDevices(int /*device*/, std::vector<std::string>& names) {
        names.clear();
        return kRtcNotImplemented;
    }
    // Starts (true) or stops measuring the preferred microphone's input.
    virtual RtcResult PutInputLevelMetering(bool /*on*/) { return kRtcNotImplemented; }
    // The input level last measured, linear from 0 (silence) to 1 (full scale).
    virtual RtcResult GetInputLevel(float& level) {
        level = 0.0f;
        return kRtcNotImplemented;
    }
    // Plays a short tone on the preferred speaker.
    virtual RtcResult PlayTestTone() { return kRtcNotImplemented; }

    // The host's message loop: does the client's due work and delivers its events.
    virtual void Iterate() = 0;
};

// What the engine needs from the system around the client: the apartment, creating a client,
// and the wave devices of each kind.
class IRtcPlatform {
public:
    virtual ~IRtcPlatform() = default;
    virtual RtcResult InitializeApartment() = 0;
    virtual RtcResult CreateClient(std::shared_ptr<IRtcClient>& client) = 0;
    virtual unsigned WaveInDeviceCount() = 0;
    virtual unsigned WaveOutDeviceCount() = 0;
    // Product name of a device; false when the capability query fails.
    virtual bool WaveInDeviceName(unsigned index, std::string& name) = 0;
    virtual bool WaveOutDeviceName(unsigned index, std::string& name) = 0;
};

}  // namespace ovix::webcall
