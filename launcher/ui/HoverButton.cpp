#include "launcher/ui/HoverButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace ovix::launcher {

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
}

bool CHoverButton::LoadStrip(const QPixmap& strip) {
    strip_ = strip;
    faceWidth_ = strip.width() / 4;
    faceHeight_ = strip.height();
    resize(faceWidth_, faceHeight_);
    update();
    return true;
}

int CHoverButton::Face() const {
    if (isDown()) {
        return 1;
    }
    return hover_ ? 2 : 0;
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, strip_, Face() * faceWidth_, 0, faceWidth_, faceHeight_);
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    // The hover face shows as soon as the pointer is over the button, without a delay.
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held it keeps the pointer and hears of no leaving: follow the
    // pointer here, so a pointer dragged off the button shows the normal face.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != hover_) {
        hover_ = inside;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

}  // namespace ovix::launcher
