/*
 * Forwards each tuning request to the engine's client through a weak pointer locked on every call,
 * so once the client is gone the calls return empty lists, empty names, kRtcNotInitialized or
 * silence. metering_ records whether this object turned the client's level metering on;
 * StopMetering and the destructor turn it off only then, and InputLevel reads the client only
 * while it is set.
 */
#include "webcall/engine/AudioTuning.h"

#include <algorithm>

namespace ovix::webcall {

CAudioTuning::~CAudioTuning() {
    StopMetering();
}

std::vector<std::string> CAudioTuning::Devices(int device) const {
    std::vector<std::string> names;
    if (const auto client = client_.lock()) {
        if (client->GetAudioDevices(device, names) != kRtcOk) {
            // Cleared so a failing call never hands back names it may have filled in part.
            names.clear();
        }
    }
    return names;
}

std::string CAudioTuning::Current(int device) const {
    std::string name;
    if (const auto client = client_.lock()) {
        if (client->GetPreferredAudioDevice(device, name) != kRtcOk) {
            name.clear();
        }
    }
    return name;
}

RtcResult CAudioTuning::Choose(int device, const std::string& name) {
    const auto client = client_.lock();
    if (client == nullptr) {
        return kRtcNotInitialized;
    }
    const RtcResult result = client->PutPreferredAudioDevice(device, name);
    // The meter listens to one microphone: restart it on the new one.
    if (result == kRtcOk && device == kRtcDeviceMicrophone && metering_) {
        client->PutInputLevelMetering(false);
        client->PutInputLevelMetering(true);
    }
    return result;
}

RtcResult CAudioTuning::StartMetering() {
    const auto client = client_.lock();
    if (client == nullptr) {
        return kRtcNotInitialized;
    }
    const RtcResult result = client->PutInputLevelMetering(true);
    // A failed start leaves metering_ false, so InputLevel keeps reading 0.
    metering_ = result == kRtcOk;
    return result;
}

void CAudioTuning::StopMetering() {
    if (!metering_) {
        return;
    }
    // Cleared before the client is reached, so the flag is off even when the client is already
    // gone.
    metering_ = false;
    if (const auto client = client_.lock()) {
        client->PutInputLevelMetering(false);
    }
}

float CAudioTuning::InputLevel() const {
    float level = 0.0f;
    const auto client = client_.lock();
    if (!metering_ || client == nullptr || client->GetInputLevel(level) != kRtcOk) {
        return 0.0f;
    }
    // A client reading outside 0..1 is capped, e.g. 4.0 reads as 1.0.
    return std::clamp(level, 0.0f, 1.0f);
}

RtcResult CAudioTuning::PlayTestTone() {
    const auto client = client_.lock();
    return client != nullptr ? client->PlayTestTone() : kRtcNotInitialized;
}

}  // namespace ovix::webcall
