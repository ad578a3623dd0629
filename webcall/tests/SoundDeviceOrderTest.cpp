// The sound devices a call uses, from device lists shaped like real machines: the client's
// choice of devices and order, then the engine's rule (the last of two or more is preferred).
#include "webcall/linphone/SoundDeviceOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webcall/engine/CallEngine.h"
#include "webcall/tests/FakeRtcClient.h"

namespace ovix::webcall {
namespace {

class CIgnoringSink final : public ICallStatusSink {
public:
    void OnStatus(int /*code*/, int /*action*/) override {}
};

StackSoundDevice Alsa(const char* name) {
    return {name, "ALSA", true, true};
}
StackSoundDevice Null(const char* name) {
    return {name, kNullSoundDriver, true, true};
}

TEST(SoundDeviceOrder, MachinesShapesGiveThePreferredMicrophoneAndSpeaker) {
    const StackSoundDevice serverMic{"Built-in Audio Analog Stereo", "PulseAudio", true, false};
    const StackSoundDevice serverSpeaker{"Built-in Audio Analog Stereo", "PulseAudio", false, true};
    const StackSoundDevice hdmi{"HDA NVidia: HDMI 0 (hw:1,3)", "ALSA", false, true};
    struct Case {
        const char* machine;
        // As the stack lists them: its sound server's devices first, then ALSA's, then the
        // null cards (registered by the client only where a kind has no device).
        std::vector<StackSoundDevice> stack;
        // "" where the engine leaves the stack's own default.
        std::string microphone, speaker;
    } cases[] = {
        {"[default]", {Alsa("default")}, "", ""},
        {"[default, hw0]",
         {Alsa("default"), Alsa("HDA Intel PCH: ALC3246 Analog (hw:0,0)")},
         "HDA Intel PCH: ALC3246 Analog (hw:0,0)",
         "HDA Intel PCH: ALC3246 Analog (hw:0,0)"},
        {"[hw0, hw1, pulse]",
         {serverMic, serverSpeaker, Alsa("HDA Intel PCH: ALC3246 Analog (hw:0,0)"),
          Alsa("USB Headset: Audio (hw:2,0)")},
         "Built-in Audio Analog Stereo",
         "Built-in Audio Analog Stereo"},
        {"[pulse, default] with a null card (the module as shipped added one)",
         {serverMic, serverSpeaker, Alsa("default"), Null("Null audio 1")},
         "Built-in Audio Analog Stereo",
         "Built-in Audio Analog Stereo"},
        {"none: the null card", {Null("Null audio 1")}, "", ""},
        {"none: two null cards",
         {Null("Null audio 1"), Null("Null audio 2")},
         "Null audio 2",
         "Null audio 2"},
        {"a screen that plays but nothing that captures",
         {Alsa("default"), hdmi, Null("Null audio 1")},
         "",
         "HDA NVidia: HDMI 0 (hw:1,3)"},
        {"no device and no null card", {}, "", ""},
    };
    for (const Case& c : cases) {
        testing::CFakeRtcPlatform platform;
        platform.inDevices = MachineDeviceNames(c.stack, true);
        platform.outDevices = MachineDeviceNames(c.stack, false);
        CIgnoringSink sink;
        CCallEngine engine(platform);
        ASSERT_EQ(engine.Start(&sink), kRtcOk) << c.machine;
        const auto& preferred = platform.client->preferred;
        const auto microphone = preferred.find(kRtcDeviceMicrophone);
        const auto speaker = preferred.find(kRtcDeviceSpeaker);
        EXPECT_EQ(microphone != preferred.end() ? microphone->second : "", c.microphone)
            << c.machine;
        EXPECT_EQ(speaker != preferred.end() ? speaker->second : "", c.speaker) << c.machine;
        for (const auto& name : platform.inDevices) {
            EXPECT_TRUE(name.rfind("Null audio", 0) != 0 || !HasMachineDevice(c.stack, true))
                << c.machine << ": a null card beside a microphone";
        }
    }
}

}  // namespace
}  // namespace ovix::webcall
