// A button drawn from a strip of four faces side by side: 0 normal, 1 pressed, 2 under the
// pointer; the fourth face of the strip is never drawn.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace ovix::launcher {

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // Takes the strip and resizes the button to one face, keeping its position.
    bool LoadStrip(const QPixmap& strip);

    // The face drawn now (0, 1 or 2).
    int Face() const;
    bool IsHovered() const { return hover_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return QSize(faceWidth_, faceHeight_); }

private:
    bool hover_ = false;
    int faceWidth_ = 0;
    int faceHeight_ = 0;
    QPixmap strip_;
};

}  // namespace ovix::launcher
