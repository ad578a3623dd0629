/*
 * Sets up a read-only, frameless text box that does not wrap, and keeps its colours in its
 * palette; SetBackgroundColor stores a colour and applies it at once.
 */
#include "launcher/ui/NoticeEdit.h"

#include <QPalette>

namespace ovix::launcher {

// Starts from the palette's button colour until SetBackgroundColor replaces it.
CNoticeEdit::CNoticeEdit(QWidget* parent)
    : QPlainTextEdit(parent), backgroundColor_(palette().color(QPalette::Button)) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ApplyColors();
}

void CNoticeEdit::SetBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    ApplyColors();
    repaint();
}

void CNoticeEdit::ApplyColors() {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, backgroundColor_);
    colors.setColor(QPalette::Window, backgroundColor_);
    colors.setColor(QPalette::Text, textColor_);
    setPalette(colors);
}

}  // namespace ovix::launcher
