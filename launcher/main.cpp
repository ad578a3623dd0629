// The launcher program: the whole run is the start-up in CLauncherApp::InitInstance.
#include "launcher/core/LauncherApp.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/ProgramStart.h"
#if defined(OVIX_LAUNCHER_WINDOW)
#include "launcher/ui/UpdateWindow.h"
#endif

int main() {
    ovix::launcher::CLauncherApp app(ovix::platform::ProgramFolder(),
                                     &ovix::platform::StartProgram);
#if defined(OVIX_LAUNCHER_WINDOW)
    app.SetUpdateWindow(&ovix::launcher::RunQtUpdateWindow);
#endif
    app.InitInstance();
    return app.ExitCode();
}
