// The stack's sound devices by name (the client speaks in names, the stack in device ids).
#pragma once

#include <linphone/core.h>

#include <string>
#include <vector>

#include "webcall/linphone/SoundDeviceOrder.h"

namespace ovix::webcall {

// Every device of the stack, in its order.
std::vector<StackSoundDevice> StackDevices(LinphoneCore* core);
// Names of the devices that can do `wanted` that the client offers (see SoundDeviceOrder.h).
std::vector<std::string> DeviceNames(LinphoneCore* core, LinphoneAudioDeviceCapabilities wanted);
// The name of the device with the stack's id `id`; the id itself when none has it.
std::string DeviceName(LinphoneCore* core, const std::string& id);
// The stack's device id for a device name that can do `wanted`; empty when none.
std::string DeviceId(LinphoneCore* core, const std::string& name,
                     LinphoneAudioDeviceCapabilities wanted);
// The recorder's file for the input meter: a link to the null device under a name that ends
// in .wav (the stack picks the file format by the name). Empty when it cannot be made.
std::string MeterFile(std::string folder);

}  // namespace ovix::webcall
