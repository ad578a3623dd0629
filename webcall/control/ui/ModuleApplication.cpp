/*
 * Makes sure a QApplication exists for the control's windows, creating one when the host has no
 * application object and recording that in a file-level flag that PumpStartupNotices and
 * CreatedApplication read. Whether a display exists is judged only from three environment
 * variables. ShowInWindow hands a top-level widget to a CWidgetWindow, which shows it and deletes
 * it when the returned window is destroyed.
 */
#include "webcall/control/ui/ModuleApplication.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

#include "webcall/control/ui/StartupNotice.h"

namespace ovix::webcall {

namespace {

// Set once and never cleared; the application object it marks is not deleted in this file.
bool gCreatedApplication = false;

// Owns a top-level widget; the control keeps it as long as it lives.
class CWidgetWindow final : public IControlWindow {
public:
    explicit CWidgetWindow(QWidget* widget) : widget_(widget) {}
    ~CWidgetWindow() override { delete widget_; }
    CWidgetWindow(const CWidgetWindow&) = delete;
    CWidgetWindow& operator=(const CWidgetWindow&) = delete;
    void Show() override {
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
        // Events are processed at once so the window is drawn even when the host runs no Qt loop.
        QCoreApplication::processEvents();
    }
    bool IsVisible() const override { return widget_->isVisible(); }

private:
    QWidget* widget_;
};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0';
}

bool HasDisplay() {
    return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace

bool EnsureWidgetApplication() {
    if (!HasDisplay()) {
        return false;
    }
    if (QCoreApplication::instance() == nullptr) {
        // The application object keeps argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "ringlet";
        static char* argv[] = {name, nullptr};
        // Not deleted here: it becomes QCoreApplication::instance() for the rest of the process.
        new QApplication(argc, argv);
        gCreatedApplication = true;
    }
    // False when the host already made a QCoreApplication without widgets, so no window is shown
    // then.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

std::unique_ptr<IControlWindow> ShowInWindow(QWidget* widget) {
    auto window = std::make_unique<CWidgetWindow>(widget);
    window->Show();
    return window;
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
