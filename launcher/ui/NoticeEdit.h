// The read-only notice box: plain text in its own background and text colours, lines kept
// as written (no wrapping) and scroll bars in both directions when the text needs them.
#pragma once

#include <QColor>
#include <QPlainTextEdit>

namespace ovix::launcher {

class CNoticeEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CNoticeEdit(QWidget* parent = nullptr);

    void SetBackgroundColor(const QColor& color);

private:
    void ApplyColors();

    QColor backgroundColor_;
    QColor textColor_ = Qt::black;
};

}  // namespace ovix::launcher
