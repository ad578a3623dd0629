/*
 * Starts Qt only when a display is present, builds the dialog with the system's OEM code page and
 * prepares it, then runs it modally unless the preparation has already ended it.
 */
#include "launcher/ui/UpdateWindow.h"

#include <QApplication>
#include <memory>
#include <utility>

#include "launcher/ui/LauncherDlg.h"
#include "platform/sys/DisplayPresence.h"
#include "platform/sys/OemCodePage.h"

namespace ovix::launcher {

std::optional<int> RunQtUpdateWindow(const std::string& programFolder, CProgramStarter& starter,
                                     platform::CUniqueFd package) {
    if (!platform::HasDisplay()) {
        return std::nullopt;
    }
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr) {
        // Static, because QApplication keeps using argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "Ovix";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    // Declared after the application, so it is destroyed before the application.
    CLauncherDlg dialog(programFolder, starter, platform::OemCodePage(), nullptr,
                        std::move(package));
    dialog.OnInitDialog();
    if (dialog.Ended()) {
        return dialog.result();
    }
    return dialog.exec();
}

}  // namespace ovix::launcher
