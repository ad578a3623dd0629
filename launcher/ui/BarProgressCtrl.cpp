#include "launcher/ui/BarProgressCtrl.h"

#include <QPainter>
#include <algorithm>

namespace ovix::launcher {

CBarProgressCtrl::CBarProgressCtrl(QWidget* parent)
    : QWidget(parent),
      barColor_(palette().color(QPalette::Highlight)),
      backgroundColor_(palette().color(QPalette::Base)) {
    // Every pixel is painted here; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CBarProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    update();
}

int CBarProgressCtrl::FilledWidth() const {
    if (lower_ >= upper_) {
        return 0;
    }
    const double fraction =
        static_cast<double>(position_ - lower_) / static_cast<double>(upper_ - lower_);
    // A position above the upper bound (the installation may count a little more than the
    // total) draws the bar full.
    return std::clamp(static_cast<int>(fraction * width()), 0, width());
}

int CBarProgressCtrl::SetPos(int position) {
    const int previous = position_;
    position_ = position;
    const int barWidth = FilledWidth();
    if (barWidth != lastBarWidth_) {
        lastBarWidth_ = barWidth;
        repaint();
    }
    return previous;
}

void CBarProgressCtrl::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    if (lower_ >= upper_) {
        return;
    }
    const int filled = FilledWidth();
    painter.fillRect(0, 0, filled, height(), barColor_);
    painter.fillRect(filled, 0, width() - filled, height(), backgroundColor_);
}

void CBarProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lastBarWidth_ = -1;
}

}  // namespace ovix::launcher
