// The Dialhost control's behaviour: its state, the thirteen members of the dispatch interface
// with their results, the status filter that turns engine reports into the property and the
// event, the ring timers and the re-register timer. The binary interface around it (class
// factory, dispatch, events, the host's poll descriptor) is CRingletCtrl's.
//
// Threading: single-threaded. Every member, every engine report and every timer runs on the
// host's thread; nothing here locks.
//
// `Engine` is the web-call engine (owned by value, it lives exactly as long as the control);
// `StatusSink` is the engine's status-sink interface, implemented here through OnStatus.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "webcall/control/ControlTimers.h"
#include "webcall/control/DialhostIds.h"
#include "webcall/engine/CallStatusSink.h"
#include "webcall/engine/RtcClient.h"
#include "webcall/engine/SipUserPart.h"

namespace ovix::webcall {

// What the control tells its surroundings.
class IDialhostOutlet {
public:
    virtual ~IDialhostOutlet() = default;
    // OnCallStateChange with the code by reference.
    virtual void FireCallStateChange(int32_t& code) = 0;
    // The start-up failure message (shown where a display exists, always passed to the host).
    virtual void StartupFailed(const std::string& text, const std::string& caption) = 0;
    virtual void SetWindowText(const std::string& text) = 0;
    // The script wrote the property.
    virtual void SetModified() = 0;
    // Opens the host's audio-tuning dialog; false where there is none (no display).
    virtual bool OpenAudioTuning() = 0;
};

// Window timer numbers and periods.
enum ControlTimerId : int {
    kTimerIncomingTimeout = 1,
    kTimerIncomingRing = 2,
    kTimerRingbackTimeout = 3,
    kTimerRingback = 4,
    kTimerReRegister = 6,
    // Not a window timer: the engine's own work, run from the same poll loop.
    kTimerEngineWork = 100,
};
inline constexpr int64_t kIncomingTimeoutMs = 20000;
inline constexpr int64_t kIncomingRingMs = 2000;
inline constexpr int64_t kRingbackTimeoutMs = 30000;
inline constexpr int64_t kRingbackMs = 3000;
inline constexpr int64_t kDefaultReRegisterSeconds = 1800;

inline constexpr int16_t kResultNotStarted = -8;
inline constexpr int32_t kStatusCallFailed = 108;

// The low 16 bits of an engine result, as the script sees it.
inline int16_t Low16(int32_t result) {
    return static_cast<int16_t>(static_cast<uint32_t>(result) & 0xFFFFu);
}

template <class Engine, class StatusSink>
class CDialhostLogic : public StatusSink {
public:
    using Clock = std::function<int64_t()>;

    template <class... EngineArgs>
    CDialhostLogic(IDialhostOutlet& outlet, Clock clock, EngineArgs&&... engineArgs)
        : engine_(std::forward<EngineArgs>(engineArgs)...),
          outlet_(outlet),
          clock_(std::move(clock)) {}

    ~CDialhostLogic() {
        if (registered_) {
            DropCall();
            engine_.Unregister();
        }
        // engine_ is destroyed next, which stops it.
    }

    CDialhostLogic(const CDialhostLogic&) = delete;
    CDialhostLogic& operator=(const CDialhostLogic&) = delete;

    // --- property (DISPID 1)
    int32_t GetCallStatusCode() const { return callStatusCode_; }
    void PutCallStatusCode(int32_t value) {
        callStatusCode_ = value;
        outlet_.SetModified();
    }

    // --- methods (DISPID 2 .. 13)
    int16_t AudioTuning() {
        if (!started_) {
            return kResultNotStarted;
        }
        // A host with a display gets the tuning dialog; elsewhere the engine's own wizard.
        if (!outlet_.OpenAudioTuning()) {
            engine_.RunTuningWizard();
        }
        return 0;
    }

    int16_t InitComm() {
        outlet_.SetWindowText(kControlWindowText);
        const int32_t result = engine_.Start(static_cast<StatusSink*>(this));
        StartEngineWork();
        if (result != 0) {
            outlet_.StartupFailed(kStringStartupFailure, kStartupFailureCaption);
            return -1;
        }
        started_ = true;
        return 0;
    }

    int16_t MakeCallTo(const std::string& callee, const std::string& /*reserved*/) {
        DropCall();
        // The new call never inherits the ring timers of the one it replaces.
        StopPair(ringbackRunning_, kTimerRingbackTimeout, kTimerRingback);
        StopPair(incomingRunning_, kTimerIncomingTimeout, kTimerIncomingRing);
        outgoing_ = true;
        if (!IsSipUserPart(callee)) {
            callFailCode_ = kRtcInvalidArg;
            OnStatus(kStatusCallFailed, 0);
            return Low16(kRtcInvalidArg);
        }
        const std::string uri = "sip:" + callee + "@" + std::string(engine_.ProxyHost());
        const int32_t created = engine_.CreateCall();
        if (created != 0) {
            OnStatus(kStatusCallFailed, 0);
            return Low16(created);
        }
        const int32_t added = engine_.AddCallee(uri);
        callFailCode_ = added;
        if (added != 0) {
            OnStatus(kStatusCallFailed, 0);
        }
        return Low16(added);
    }

    int16_t SetProxyServer(const std::string& server) {
        engine_.SetProxyHost(server);
        return 0;
    }

    int16_t DropCall() {
        if (!started_) {
            return kResultNotStarted;
        }
        switch (callStatusCode_) {
            case 2:
            case 3:
                engine_.Hangup(kRtcTerminateReject);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
            case 101:
                engine_.Hangup(kRtcTerminateNormal);
                break;
            default:
                break;
        }
        return 0;
    }

    int16_t SetUserId(const std::string& userId, const std::string& password) {
        engine_.SetAccount(userId);
        engine_.SetPassword(password);
        if (started_) {
            engine_.LoadProfile();
            engine_.Register();
        }
        if (!timers_.IsSet(kTimerReRegister)) {
            timers_.Set(kTimerReRegister, ReRegisterSeconds() * 1000, clock_());
            Rearm();
        }
        registered_ = true;
        return 0;
    }

    std::string GetVersion() const { return kVersionText; }

    void SendDTMF(const std::string& tones) {
        if (!tones.empty()) {
            engine_.SendTone(tones.front());
        }
    }

    int32_t GetCallFailCode() const { return callFailCode_; }

    int32_t AnswerCall() {
        if (!started_) {
            return kResultNotStarted;
        }
        if (callStatusCode_ == 2) {
            engine_.Answer();
        }
        return 0;
    }

    int16_t SetBandWidth(int16_t value) { return Low16(engine_.SetBandwidth(value == 0 ? 0 : 1)); }

    int16_t UnRegister() {
        if (registered_) {
            DropCall();
            engine_.Unregister();
            registered_ = false;
        }
        return 0;
    }

    // --- the engine's status sink
    void OnStatus(int code, int action) override {
        if (code >= 0 && code <= 9) {
            callStatusCode_ = code;
            int32_t reported = code;
            outlet_.FireCallStateChange(reported);
        } else if ((code >= 101 && code <= 109) || (code >= 200 && code <= 209)) {
            int32_t reported = code;
            outlet_.FireCallStateChange(reported);
        }
        switch (action) {
            case kRingActionIncoming:
                StartPair(incomingRunning_, kTimerIncomingTimeout, kIncomingTimeoutMs,
                          kTimerIncomingRing, kIncomingRingMs);
                break;
            case kRingActionRingback:
                if (outgoing_) {
                    outgoing_ = false;
                    StartPair(ringbackRunning_, kTimerRingbackTimeout, kRingbackTimeoutMs,
                              kTimerRingback, kRingbackMs);
                }
                break;
            case kRingActionStopOnConnect:
            case kRingActionStopOnDisconnect:
                StopPair(ringbackRunning_, kTimerRingbackTimeout, kTimerRingback);
                StopPair(incomingRunning_, kTimerIncomingTimeout, kTimerIncomingRing);
                break;
            default:
                break;
        }
    }

    // --- the host's poll loop
    // The monotonic time at which Dispatch() has work next; none when nothing is pending.
    std::optional<int64_t> NextDeadline() const { return timers_.NextDeadline(); }

    // Runs every timer that is due now.
    void Dispatch() {
        for (const int id : timers_.TakeDue(clock_())) {
            // A timer killed by an earlier one in this round does not fire.
            if (timers_.IsSet(id)) {
                OnTimer(id);
            }
        }
        Rearm();
    }

    // Called whenever the next deadline may have moved; the module points it at its timer
    // descriptor.
    void SetDeadlineChanged(std::function<void()> changed) {
        deadlineChanged_ = std::move(changed);
    }

    // --- state, for the module and tests
    bool IsStarted() const { return started_; }
    bool IsRegistered() const { return registered_; }
    bool IsOutgoing() const { return outgoing_; }
    bool IsTimerRunning(int id) const { return timers_.IsSet(id); }
    std::optional<int64_t> TimerPeriod(int id) const { return timers_.PeriodOf(id); }
    Engine& engine() { return engine_; }

private:
    void OnTimer(int id) {
        switch (id) {
            case kTimerIncomingTimeout:
                StopPair(incomingRunning_, kTimerIncomingTimeout, kTimerIncomingRing);
                engine_.Hangup(kRtcTerminateTimeout);
                break;
            case kTimerIncomingRing:
                engine_.Ring(kRtcRingPhone);
                break;
            case kTimerRingbackTimeout:
                StopPair(ringbackRunning_, kTimerRingbackTimeout, kTimerRingback);
                engine_.Hangup(kRtcTerminateNormal);
                break;
            case kTimerRingback:
                engine_.Ring(kRtcRingRingback);
                break;
            case kTimerReRegister:
                if (started_) {
                    engine_.Register();
                }
                break;
            case kTimerEngineWork:
                if constexpr (requires(Engine & e) { e.Iterate(); }) {
                    engine_.Iterate();
                }
                break;
            default:
                break;
        }
    }

    void StartPair(bool& running, int first, int64_t firstMs, int second, int64_t secondMs) {
        if (running) {
            return;
        }
        const int64_t now = clock_();
        timers_.Set(first, firstMs, now);
        timers_.Set(second, secondMs, now);
        running = true;
        Rearm();
    }

    void StopPair(bool& running, int first, int second) {
        if (!running) {
            return;
        }
        timers_.Kill(first);
        timers_.Kill(second);
        running = false;
        Rearm();
    }

    void StartEngineWork() {
        if constexpr (requires(Engine & e) {
                          e.Iterate();
                          Engine::IterateIntervalMs();
                      }) {
            if (!timers_.IsSet(kTimerEngineWork)) {
                timers_.Set(kTimerEngineWork, Engine::IterateIntervalMs(), clock_());
                Rearm();
            }
        }
    }

    int64_t ReRegisterSeconds() const {
        if constexpr (requires(const Engine& e) { e.ReRegisterInterval(); }) {
            return engine_.ReRegisterInterval();
        } else {
            return kDefaultReRegisterSeconds;
        }
    }

    void Rearm() {
        if (deadlineChanged_) {
            deadlineChanged_();
        }
    }

    Engine engine_;
    IDialhostOutlet& outlet_;
    Clock clock_;
    CControlTimers timers_;
    std::function<void()> deadlineChanged_;

    int32_t callStatusCode_ = 0;
    bool started_ = false;
    bool registered_ = false;
    int32_t callFailCode_ = 0;
    bool outgoing_ = true;
    bool incomingRunning_ = false;
    bool ringbackRunning_ = false;
};

}  // namespace ovix::webcall
