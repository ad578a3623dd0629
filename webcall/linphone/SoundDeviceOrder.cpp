/*
 * Defines the driver name that the null cards are registered under, and chooses the order in which
 * one kind of device is offered. Null cards are dropped whenever any other device of that kind
 * exists. Sound-server devices are moved after the rest, and all others keep the stack's order, so
 * the last name is the one the engine prefers.
 */
#include "webcall/linphone/SoundDeviceOrder.h"

namespace ovix::webcall {

// Compared below against std::string fields, where == compares the characters, not pointers.
const char* const kNullSoundDriver = "OvixNull";

namespace {

constexpr const char* kSoundServerDriver = "PulseAudio";

bool OfKind(const StackSoundDevice& device, bool capture) {
    return capture ? device.capture : device.playback;
}

}  // namespace

// Stops at the first device of the kind whose driver is not the null one; an empty list gives
// false.
bool HasMachineDevice(const std::vector<StackSoundDevice>& devices, bool capture) {
    for (const StackSoundDevice& device : devices) {
        if (OfKind(device, capture) && device.driver != kNullSoundDriver) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> MachineDeviceNames(const std::vector<StackSoundDevice>& devices,
                                            bool capture) {
    // Computed once before the loop, because whether null cards are kept depends on the whole
    // list, not on the devices seen so far.
    const bool machine = HasMachineDevice(devices, capture);
    std::vector<std::string> cards;
    std::vector<std::string> server;
    for (const StackSoundDevice& device : devices) {
        // Example: capture devices ALSA "default", a PulseAudio one and "Null audio 1" give
        // machine true, so the null card is skipped and the result is default, then the PulseAudio
        // device. With only the null card, machine is false and it is kept in `cards`.
        if (!OfKind(device, capture) || (machine && device.driver == kNullSoundDriver)) {
            continue;
        }
        (device.driver == kSoundServerDriver ? server : cards).push_back(device.name);
    }
    // Appending the server's devices after the rest makes one of them last, and so the preferred
    // device, whenever one exists.
    cards.insert(cards.end(), server.begin(), server.end());
    return cards;
}

}  // namespace ovix::webcall
