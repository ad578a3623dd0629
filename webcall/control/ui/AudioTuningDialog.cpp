/*
 * Builds a non-modal dialog over one CAudioTuning it owns: device boxes for capture and playback,
 * an input-level bar, a test-tone button and a status line. Showing reloads both device lists from
 * the tuning object, starts metering and starts a 50 ms timer that feeds InputLevel through
 * LevelPercent into the bar; hiding stops the timer and the meter and empties the bar. A device
 * picked by the user is passed to the tuning object by name, and a refused one makes the lists
 * reload to what the engine uses. OpenAudioTuningWindow wraps a new dialog in a window that owns
 * it.
 */
#include "webcall/control/ui/AudioTuningDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "webcall/control/ui/ControlWindows.h"
#include "webcall/control/ui/ModuleApplication.h"

namespace ovix::webcall {

namespace {

constexpr int kLevelIntervalMs = 50;
// The bar's zero: a level of 0.001 (-60 dB) or quieter shows empty, 1.0 (0 dB) shows full.
constexpr float kLevelFloorDb = -60.0f;

}  // namespace

// Every child widget is parented to the dialog, so Qt deletes them with it; the object names are
// what findChild lookups go by.
CAudioTuningDialog::CAudioTuningDialog(std::unique_ptr<CAudioTuning> tuning, QWidget* parent)
    : QDialog(parent), tuning_(std::move(tuning)) {
    setObjectName(QStringLiteral("RingletAudioTuning"));
    setWindowTitle(QStringLiteral("Audio Tuning"));

    captureBox_ = new QComboBox(this);
    captureBox_->setObjectName(QStringLiteral("captureDevice"));
    playbackBox_ = new QComboBox(this);
    playbackBox_->setObjectName(QStringLiteral("playbackDevice"));
    levelBar_ = new QProgressBar(this);
    levelBar_->setObjectName(QStringLiteral("inputLevel"));
    levelBar_->setRange(0, 100);
    levelBar_->setTextVisible(false);
    toneButton_ = new QPushButton(QStringLiteral("Play test tone"), this);
    toneButton_->setObjectName(QStringLiteral("testTone"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Microphone:"), captureBox_);
    form->addRow(QStringLiteral("Input level:"), levelBar_);
    form->addRow(QStringLiteral("Speaker:"), playbackBox_);
    form->addRow(QString(), toneButton_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    // activated fires only when the user picks an item, not on setCurrentIndex, so the refills in
    // LoadDevices never send a choice back to the engine.
    connect(captureBox_, &QComboBox::activated, this,
            [this] { Choose(kRtcDeviceMicrophone, captureBox_); });
    connect(playbackBox_, &QComboBox::activated, this,
            [this] { Choose(kRtcDeviceSpeaker, playbackBox_); });
    connect(toneButton_, &QPushButton::clicked, this, [this] {
        status_->setText(tuning_->PlayTestTone() == kRtcOk
                             ? QStringLiteral("Playing the test tone.")
                             : QStringLiteral("The test tone could not be played."));
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The timer is only configured here; showEvent starts it and hideEvent stops it.
    levelTimer_.setInterval(kLevelIntervalMs);
    connect(&levelTimer_, &QTimer::timeout, this, [this] { RefreshLevel(); });
}

CAudioTuningDialog::~CAudioTuningDialog() = default;

int CAudioTuningDialog::LevelPercent(float level) {
    // Written as !(level > 0) so zero, negatives and NaN all return 0 before log10 could see them.
    if (!(level > 0.0f)) {
        return 0;
    }
    const float db = 20.0f * std::log10(std::min(level, 1.0f));
    // Worked values: 0.1 is -20 dB, (−20 + 60) / 60 × 100 = 66.7, so 67; 0.01 is -40 dB, so 33;
    // 0.5 is about -6 dB, so 90; levels above 1 are capped to 1 and give 100.
    const float scaled = (db - kLevelFloorDb) / -kLevelFloorDb * 100.0f;
    // The clamp turns anything below the floor, such as 4.4e-5 (about -87 dB), into 0.
    return static_cast<int>(std::lround(std::clamp(scaled, 0.0f, 100.0f)));
}

void CAudioTuningDialog::RefreshLevel() {
    levelBar_->setValue(LevelPercent(tuning_->InputLevel()));
}

void CAudioTuningDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The lists are rebuilt on each show, so devices chosen or changed while hidden are shown as
    // the engine now has them.
    LoadDevices();
    // A failed start only sets the status; the timer still runs and reads 0, since InputLevel
    // reports silence while not metering.
    if (tuning_->StartMetering() != kRtcOk) {
        status_->setText(QStringLiteral("The input level cannot be measured."));
    }
    // One read now, so the bar does not wait 50 ms for the first tick.
    RefreshLevel();
    levelTimer_.start();
}

void CAudioTuningDialog::hideEvent(QHideEvent* event) {
    // The timer stops before the meter, so no tick reads a level after metering has ended.
    levelTimer_.stop();
    tuning_->StopMetering();
    levelBar_->setValue(0);
    QDialog::hideEvent(event);
}

void CAudioTuningDialog::LoadDevices() {
    const struct {
        int device;
        QComboBox* box;
    } kinds[] = {{kRtcDeviceMicrophone, captureBox_}, {kRtcDeviceSpeaker, playbackBox_}};
    for (const auto& kind : kinds) {
        const QSignalBlocker quiet(kind.box);
        // Signals stay blocked until the end of this iteration, so clearing and refilling emit
        // nothing.
        kind.box->clear();
        for (const std::string& name : tuning_->Devices(kind.device)) {
            kind.box->addItem(QString::fromStdString(name));
        }
        const int current =
            kind.box->findText(QString::fromStdString(tuning_->Current(kind.device)));
        // The engine's device is found by exact text; an empty or unknown name falls back to the
        // first item.
        kind.box->setCurrentIndex(current >= 0 ? current : 0);
        kind.box->setEnabled(kind.box->count() > 0);
    }
    // The tone needs a speaker, so the button follows the playback list being non-empty.
    toneButton_->setEnabled(playbackBox_->count() > 0);
}

void CAudioTuningDialog::Choose(int device, QComboBox* box) {
    const QString name = box->currentText();
    // The name is the box's current text, so the engine receives the item exactly as listed.
    if (tuning_->Choose(device, name.toStdString()) == kRtcOk) {
        status_->setText(QStringLiteral("Using %1.").arg(name));
        return;
    }
    status_->setText(QStringLiteral("%1 could not be chosen.").arg(name));
    LoadDevices();  // back to what the engine uses
}

std::unique_ptr<IControlWindow> OpenAudioTuningWindow(std::unique_ptr<CAudioTuning> tuning) {
    if (tuning == nullptr || !EnsureWidgetApplication()) {
        // Null when the engine had no client to tune or no widget application can exist; the
        // tuning object is then destroyed here.
        return nullptr;
    }
    return ShowInWindow(new CAudioTuningDialog(std::move(tuning)));
}

}  // namespace ovix::webcall
