// Where the call engine reports: one status code and one ring action per report, on the
// host's thread, in the order things happen.
#pragma once

namespace ovix::webcall {

// Ring actions that travel with a status code.
inline constexpr int kRingActionNone = 0;
inline constexpr int kRingActionIncoming = 1;  // start the incoming-ring timers
inline constexpr int kRingActionRingback = 2;  // start the ringback timers
inline constexpr int kRingActionStopOnConnect = 3;
inline constexpr int kRingActionStopOnDisconnect = 4;

class ICallStatusSink {
public:
    virtual ~ICallStatusSink() = default;
    virtual void OnStatus(int code, int ringAction) = 0;
};

}  // namespace ovix::webcall
