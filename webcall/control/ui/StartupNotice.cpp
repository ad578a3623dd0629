/*
 * Shows the start-up failure text in a critical message box without blocking, after making sure a
 * widget application exists, and returns false when none can.
 */
#include "webcall/control/ui/StartupNotice.h"

#include <QApplication>
#include <QMessageBox>

#include "webcall/control/ui/ModuleApplication.h"

namespace ovix::webcall {

bool ShowStartupNotice(const std::string& text, const std::string& caption) {
    if (!EnsureWidgetApplication()) {
        return false;  // no display, or a host without widgets
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(caption),
                                QString::fromUtf8(text), QMessageBox::Ok);
    // The box deletes itself when closed; nothing else holds the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("RingletStartupNotice"));
    box->show();
    // Drawn at once, since the host may run no Qt loop to do it.
    QCoreApplication::processEvents();
    return true;
}

}  // namespace ovix::webcall
