// The updater program: keeps to one instance, makes the hidden window and runs its event
// loop until the update check has ended.
#pragma once

#include <QCoreApplication>
#include <memory>

#include "platform/ipc/NamedMutex.h"
#include "updater/app/UpdaterDlg.h"

namespace ovix::updater {

class CUpdaterApp {
public:
    CUpdaterApp(int& argc, char** argv);
    ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    // The whole program; its result is the process exit code.
    int Run();

private:
    enum class Start { kRun, kSecondInstance, kRefused };
    Start InitInstance();
    int ExitInstance(int code);

    int& argc_;
    char** argv_;
    platform::CNamedMutex instanceMutex_;  // held until the process ends
    // Never a GUI application: the program runs headless and needs no display, and a display
    // that cannot be opened must not end it. Only the disk-space box uses one, in a process
    // of its own (MessageBoxProcess.h).
    std::unique_ptr<QCoreApplication> application_;
    std::unique_ptr<CUpdaterDlg> dlg_;
};

}  // namespace ovix::updater
