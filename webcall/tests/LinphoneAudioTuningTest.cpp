// Audio tuning on the real stack with its null sound cards: the device lists, a device choice
// read back by name, the input meter (a recorder of the stack) and the local test tone. The
// null cards capture digital silence, so the honest reading is 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ipc/tests/TempFolder.h"
#include "webcall/linphone/LinphoneRtcClient.h"

namespace ovix::webcall {
namespace {

TEST(LinphoneAudioTuning, DevicesChoiceMeterAndToneOnTheNullCards) {
    platform::test::CTempFolder folder;
    LinphoneClientOptions options;
    options.dataFolder = folder.Path() + "/stack/";
    options.nullSoundCards = 2;
    CLinphoneRtcClient client(options);

    std::vector<std::string> names{"stale"};
    float level = 1.0f;
    EXPECT_EQ(client.GetAudioDevices(kRtcDeviceMicrophone, names), kRtcNotInitialized);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(client.PutInputLevelMetering(true), kRtcNotInitialized);
    EXPECT_EQ(client.PlayTestTone(), kRtcNotInitialized);

    ASSERT_EQ(client.Initialize(), kRtcOk);
    const std::vector<std::string> cards{"Null audio 1", "Null audio 2"};
    for (const int kind : {kRtcDeviceMicrophone, kRtcDeviceSpeaker}) {
        ASSERT_EQ(client.GetAudioDevices(kind, names), kRtcOk);
        // The stack may list ALSA's "default" first, where ALSA has one.
        ASSERT_GE(names.size(), cards.size()) << kind;
        EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), cards) << kind;
        ASSERT_EQ(client.PutPreferredAudioDevice(kind, "Null audio 2"), kRtcOk) << kind;
        std::string chosen;
        ASSERT_EQ(client.GetPreferredAudioDevice(kind, chosen), kRtcOk) << kind;
        EXPECT_EQ(chosen, "Null audio 2") << kind;
    }
    EXPECT_EQ(client.PutPreferredAudioDevice(kRtcDeviceMicrophone, "No such card"), kRtcInvalidArg);

    EXPECT_EQ(client.GetInputLevel(level), kRtcUnexpected);  // not metering
    ASSERT_EQ(client.PutInputLevelMetering(true), kRtcOk);
    for (int i = 0; i < 15; ++i) {
        client.Iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(client.GetInputLevel(level), kRtcOk);
    // Silence: the meter's floor (-87 dB, about 4.4e-5 linear), nothing above it.
    EXPECT_GE(level, 0.0f);
    EXPECT_LT(level, 1e-3f);
    EXPECT_EQ(client.PlayTestTone(), kRtcOk);
    for (int i = 0; i < 5; ++i) {
        client.Iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Restarting on another microphone, then shutting down while metering.
    ASSERT_EQ(client.PutPreferredAudioDevice(kRtcDeviceMicrophone, "Null audio 1"), kRtcOk);
    ASSERT_EQ(client.PutInputLevelMetering(true), kRtcOk);
    EXPECT_EQ(client.Shutdown(), kRtcOk);
    EXPECT_EQ(client.GetInputLevel(level), kRtcNotInitialized);
}

}  // namespace
}  // namespace ovix::webcall
