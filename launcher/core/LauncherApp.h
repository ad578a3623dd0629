// The launcher's start-up: one launcher at a time, out of the updater's way while it replaces
// the launcher, hand-over to a running main client, and otherwise the start of the main
// client and the updater, or the update window when a package waits.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "launcher/core/ProgramStarter.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// Runs the update window modally over the program folder, the starter of the programs and the
// pending package as the launcher opened and checked it (the window installs from it and from
// nothing else); gives the window's dialog result, or nothing when no window can be shown (no
// display).
using UpdateWindowFunction = std::function<std::optional<int>(
    const std::string& programFolder, CProgramStarter& starter, platform::CUniqueFd package)>;

class CLauncherApp {
public:
    // Dialog result of an update window closed without installing (close button or Esc).
    static constexpr int kUpdateWindowClosed = 2;

    CLauncherApp(std::string programFolder, StartProgramFunction start,
                 int mainClientWaitMs = CProgramStarter::kMainClientWaitMs);
    virtual ~CLauncherApp() = default;
    CLauncherApp(const CLauncherApp&) = delete;
    CLauncherApp& operator=(const CLauncherApp&) = delete;

    // The whole start-up. Always false: the launcher ends when it returns. The named objects
    // it took stay held until this object goes away, which in the launcher is process exit.
    bool InitInstance();

    // The update window to run when a package waits (the Qt window in the program).
    void SetUpdateWindow(UpdateWindowFunction window) { window_ = std::move(window); }

    // 0, or 1 when the named objects could not be used (runtime folder or its objects folder
    // refused, their lock not had in time) or the program folder is unknown, and so nothing
    // was tried.
    int ExitCode() const { return exitCode_; }

protected:
    // The single place where the update window runs, modally, when a package waits. Returns
    // the window's dialog result. Without a window (none set, or no display) it reports on
    // stderr that a package waits and returns kUpdateWindowClosed at once, which is what
    // closing the window does: nothing is started and the package stays for the next start.
    virtual int RunUpdateWindow();

    CProgramStarter& Starter() { return starter_; }

private:
    std::string programFolder_;
    CProgramStarter starter_;
    UpdateWindowFunction window_;
    int exitCode_ = 0;
    platform::CNamedMutex instanceMutex_;  // released when the update window has ended
    platform::CNamedMutex runningMutex_;   // tells the updater that a launcher runs
    platform::CNamedMutex replaceMutex_;
    platform::CNamedEvent clientEvent_;
    platform::CUniqueFd package_;  // the accepted pending package, until the window takes it
};

}  // namespace ovix::launcher
