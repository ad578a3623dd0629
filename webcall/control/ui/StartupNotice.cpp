#include "webcall/control/ui/StartupNotice.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

namespace ovix::webcall {

namespace {

bool gCreatedApplication = false;

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool HasDisplay() {
    return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace

bool ShowStartupNotice(const std::string& text, const std::string& caption) {
    if (!HasDisplay()) {
        return false;
    }
    if (QCoreApplication::instance() == nullptr) {
        // The application object keeps argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "ringlet";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        gCreatedApplication = true;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;  // a host without widgets
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(caption),
                                QString::fromUtf8(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("RingletStartupNotice"));
    box->show();
    QCoreApplication::processEvents();
    return true;
}

void PumpStartupNotices() {
    if (gCreatedApplication) {
        QCoreApplication::processEvents();
    }
}

bool CreatedApplication() {
    return gCreatedApplication;
}

}  // namespace ovix::webcall
