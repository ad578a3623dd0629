// What an audio-tuning dialog does with the engine's client: list the capture and playback
// devices, choose one of each, read the microphone's input level and play a test tone.
//
// Threading: the host's thread, like the engine. The object does not keep the client alive:
// once the engine has stopped, its calls fail and the level reads as silence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

class CAudioTuning {
public:
    explicit CAudioTuning(std::weak_ptr<IRtcClient> client) : client_(std::move(client)) {}
    ~CAudioTuning();
    CAudioTuning(const CAudioTuning&) = delete;
    CAudioTuning& operator=(const CAudioTuning&) = delete;

    // `device` is kRtcDeviceMicrophone or kRtcDeviceSpeaker.
    std::vector<std::string> Devices(int device) const;
    // The preferred device of a kind; empty when the client has none.
    std::string Current(int device) const;
    RtcResult Choose(int device, const std::string& name);

    // Metering runs between these two (the destructor stops it too).
    RtcResult StartMetering();
    void StopMetering();
    // Linear 0..1; 0 when nothing is measured.
    float InputLevel() const;

    RtcResult PlayTestTone();

private:
    std::weak_ptr<IRtcClient> client_;
    bool metering_ = false;
};

}  // namespace ovix::webcall
