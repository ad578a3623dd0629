// The audio-tuning dialog: capture and playback device choice, a live input level and a test
// tone. Not modal (the control has no loop of its own to run one): the level is read on a Qt
// timer, which runs whenever the host lets Qt work. Closing hides it and stops the meter.
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>

#include "webcall/engine/AudioTuning.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ovix::webcall {

class CAudioTuningDialog : public QDialog {
public:
    explicit CAudioTuningDialog(std::unique_ptr<CAudioTuning> tuning, QWidget* parent = nullptr);
    ~CAudioTuningDialog() override;

    // Reads the input level once and moves the bar (the timer does this every 50 ms).
    void RefreshLevel();

    // The bar's value for a linear level: -60 dB and below is 0, full scale is 100.
    static int LevelPercent(float level);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void LoadDevices();
    void Choose(int device, QComboBox* box);

    std::unique_ptr<CAudioTuning> tuning_;
    QComboBox* captureBox_ = nullptr;
    QComboBox* playbackBox_ = nullptr;
    QProgressBar* levelBar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* toneButton_ = nullptr;
    QTimer levelTimer_;
};

}  // namespace ovix::webcall
