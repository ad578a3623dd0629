// The audio-tuning dialog on the engine with its recording client, on the offscreen platform:
// the device lists it shows, a choice reaching the client, the level bar following the
// client's level, the test-tone button, and the meter stopping when the dialog closes. A
// screenshot for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ipc/tests/TempFolder.h"
#include "webcall/control/ui/AudioTuningDialog.h"
#include "webcall/engine/CallEngine.h"
#include "webcall/linphone/LinphonePlatform.h"
#include "webcall/tests/FakeRtcClient.h"

namespace ovix::webcall {
namespace {

class CNullSink final : public ICallStatusSink {
public:
    void OnStatus(int, int) override {}
};

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

class AudioTuningDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.inDevices = {"Desk microphone", "Headset microphone", "Line in"};
        platform_.outDevices = {"Speakers", "Headset"};
        ASSERT_EQ(engine_.Start(&sink_), 0);
        client_ = platform_.client;
        platform_.log.lines.clear();
    }

    testing::CFakeRtcPlatform platform_;
    CCallEngine engine_{platform_};
    CNullSink sink_;
    std::shared_ptr<testing::CFakeRtcClient> client_;
};

TEST_F(AudioTuningDialogTest, ListsChoosesMetersAndPlaysTheTone) {
    ASSERT_EQ(CCallEngine(platform_).OpenAudioTuning(), nullptr);  // no client yet

    CAudioTuningDialog dialog(engine_.OpenAudioTuning());
    dialog.show();
    QApplication::processEvents();
    auto* capture = dialog.findChild<QComboBox*>("captureDevice");
    auto* playback = dialog.findChild<QComboBox*>("playbackDevice");
    auto* level = dialog.findChild<QProgressBar*>("inputLevel");
    auto* tone = dialog.findChild<QPushButton*>("testTone");
    ASSERT_TRUE(capture && playback && level && tone);

    // The lists, each on the device the engine chose at start (the last of two or more).
    EXPECT_EQ(Items(capture), QStringList({"Desk microphone", "Headset microphone", "Line in"}));
    EXPECT_EQ(Items(playback), QStringList({"Speakers", "Headset"}));
    EXPECT_EQ(capture->currentText(), "Line in");
    EXPECT_EQ(playback->currentText(), "Headset");
    EXPECT_TRUE(client_->metering);

    // A choice reaches the client by name.
    capture->setCurrentIndex(1);
    emit capture->activated(1);
    playback->setCurrentIndex(0);
    emit playback->activated(0);
    EXPECT_TRUE(platform_.log.Contains("PutPreferredAudioDevice 1 Headset microphone"));
    EXPECT_TRUE(platform_.log.Contains("PutPreferredAudioDevice 0 Speakers"));
    EXPECT_TRUE(client_->metering);  // restarted on the new microphone

    // A refused choice goes back to the device in use.
    platform_.log.results["PutPreferredAudioDevice"] = kRtcInvalidArg;
    capture->setCurrentIndex(2);
    emit capture->activated(2);
    EXPECT_EQ(capture->currentText(), "Headset microphone");
    platform_.log.results.erase("PutPreferredAudioDevice");

    // The bar follows the level on a decibel scale (-60 dB .. 0 dB), driven by its timer.
    struct Case {
        float level;
        int percent;
    } cases[] = {{0.0f, 0}, {0.001f, 0}, {0.01f, 33}, {0.1f, 67}, {1.0f, 100}, {4.0f, 100}};
    for (const auto& c : cases) {
        client_->inputLevel = c.level;
        QElapsedTimer waited;
        waited.start();
        while (level->value() != c.percent && waited.elapsed() < 2000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_EQ(level->value(), c.percent) << c.level;
    }

    client_->inputLevel = 0.25f;
    dialog.RefreshLevel();
    tone->click();
    EXPECT_TRUE(platform_.log.Contains("PlayTestTone"));
    EXPECT_EQ(dialog.findChild<QLabel*>("status")->text(), "Playing the test tone.");
    EXPECT_TRUE(dialog.grab().save(OVIX_SCREENSHOT_DIR "/audio-tuning.png"));

    // Closing stops the meter; the engine stopping leaves a dialog that reads silence.
    dialog.close();
    EXPECT_FALSE(client_->metering);
    dialog.show();
    EXPECT_TRUE(client_->metering);
    engine_.Stop();
    dialog.RefreshLevel();
    EXPECT_EQ(level->value(), 0);
}

// The same dialog on the engine over the real SIP stack with two null sound cards: they
// capture digital silence, so the bar must stay empty while the meter runs.
TEST(AudioTuningOnTheStack, NullCardsShowSilenceAndTheToneReachesTheStack) {
    platform::test::CTempFolder folder;
    LinphoneClientOptions options;
    options.dataFolder = folder.Path() + "/stack/";
    options.nullSoundCards = 2;
    CLinphonePlatform stack(options);
    CCallEngine engine(stack);
    CNullSink sink;
    ASSERT_EQ(engine.Start(&sink), 0);

    CAudioTuningDialog dialog(engine.OpenAudioTuning());
    dialog.show();
    auto* capture = dialog.findChild<QComboBox*>("captureDevice");
    auto* level = dialog.findChild<QProgressBar*>("inputLevel");
    ASSERT_TRUE(capture && level);
    EXPECT_TRUE(Items(capture).endsWith("Null audio 2"));
    EXPECT_EQ(capture->currentText(), "Null audio 2");  // the engine's choice at start
    QElapsedTimer ran;
    ran.start();
    while (ran.elapsed() < 400) {  // the host's loop: engine work and Qt events
        engine.Iterate();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(level->value(), 0);
    dialog.findChild<QPushButton*>("testTone")->click();
    EXPECT_EQ(dialog.findChild<QLabel*>("status")->text(), "Playing the test tone.");
    EXPECT_TRUE(dialog.grab().save(OVIX_SCREENSHOT_DIR "/audio-tuning-null-cards.png"));
    dialog.close();
    engine.Stop();
}

TEST(AudioTuningLevel, DecibelScale) {
    EXPECT_EQ(CAudioTuningDialog::LevelPercent(-1.0f), 0);
    EXPECT_EQ(CAudioTuningDialog::LevelPercent(4.4e-5f), 0);  // a silent card's floor
    EXPECT_EQ(CAudioTuningDialog::LevelPercent(0.5f), 90);
}

}  // namespace
}  // namespace ovix::webcall

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
