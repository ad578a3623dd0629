// The thin, self-painted progress bar of the update window. The installation runs on the
// window's thread without returning to the event loop, so the bar paints itself at once, and
// only when its filled width in pixels changes.
#pragma once

#include <QColor>
#include <QWidget>

namespace ovix::launcher {

class CBarProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CBarProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Returns the previous position. Repaints at once when the filled width changed.
    int SetPos(int position);
    int Pos() const { return position_; }

    // Filled width in pixels for the current position, capped at the full width.
    int FilledWidth() const;
    int PaintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int position_ = 0;
    int upper_ = 100;
    int lower_ = 0;
    int lastBarWidth_ = -1;  // -1: not drawn at this size yet
    QColor barColor_;
    QColor backgroundColor_;
    int paintCount_ = 0;
};

}  // namespace ovix::launcher
