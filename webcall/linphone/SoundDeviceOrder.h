// Which of the stack's sound devices the client offers as the machine's devices, and in which
// order. The engine makes the last of two or more devices of a kind the preferred one, so the
// order decides what a call uses:
// - the null cards stand in only for a kind of which the machine has no device at all;
// - the sound server's devices come last: where one runs, it owns the hardware, and a card
//   opened past it would be busy or take the sound away from the rest of the desktop;
// - the other devices (ALSA's "default" and the hardware cards) keep the stack's order.
#pragma once

#include <string>
#include <vector>

namespace ovix::webcall {

struct StackSoundDevice {
    std::string name;
    std::string driver;  // the stack's driver name: "ALSA", "PulseAudio", the null cards' ...
    bool capture = false;
    bool playback = false;
};

// The null cards' driver name (NullSoundCard.h registers them under it).
extern const char* const kNullSoundDriver;

// Whether `devices` hold a device other than a null card that can capture / play.
bool HasMachineDevice(const std::vector<StackSoundDevice>& devices, bool capture);

// Names of the devices of one kind (capture or playback) in the order described above.
std::vector<std::string> MachineDeviceNames(const std::vector<StackSoundDevice>& devices,
                                            bool capture);

}  // namespace ovix::webcall
