#include "launcher/core/LauncherApp.h"

#include <cstdio>
#include <utility>

#include "common/MainClientContract.h"
#include "launcher/core/ClientHandOver.h"
#include "launcher/core/PackageSearch.h"
#include "launcher/core/PendingPackage.h"
#include "platform/ipc/NamedObject.h"
#include "platform/sys/SafeFolder.h"

namespace ovix::launcher {

using platform::CNamedEvent;
using platform::CNamedMutex;

CLauncherApp::CLauncherApp(std::string programFolder, StartProgramFunction start,
                           int mainClientWaitMs)
    : programFolder_(std::move(programFolder)),
      starter_(programFolder_, std::move(start), mainClientWaitMs) {}

bool CLauncherApp::InitInstance() {
    // Without usable named objects (runtime folder or its objects folder refused, their lock
    // held by someone else for too long) a second launcher, a running main client or an
    // updater replacing this program could not be seen: starting anything then could run
    // programs twice. Without the program folder the program paths would point at the file
    // system root. Both stop the start-up before anything is done.
    if (!platform::CNamedObject::StoreUsable() || programFolder_.empty()) {
        exitCode_ = 1;
        return false;
    }

    instanceMutex_ = CNamedMutex::Create(contract::kLauncherInstanceMutex);
    if (!instanceMutex_.IsValid()) {
        // The objects became unusable since the check (their lock held too long): the same.
        exitCode_ = 1;
        return false;
    }
    if (instanceMutex_.AlreadyExisted()) {
        instanceMutex_.Close();
        return false;
    }
    runningMutex_ = CNamedMutex::Create(contract::kLauncherRunningMutex);
    replaceMutex_ = CNamedMutex::Create(contract::kLauncherReplaceMutex);
    if (replaceMutex_.AlreadyExisted()) {
        return false;  // the updater is replacing this program right now
    }
    // Only a launcher holding "pathMutex" installs, so staged files found now were left by an
    // installation that was killed half-way.
    platform::RemoveStagedLeftovers(programFolder_);

    if (CNamedEvent::Open(contract::kMainClientEvent).IsValid()) {
        // A main client runs: hand over, even with a package pending (it stays for later).
        ActivateRunningClient();
        return false;
    }
    clientEvent_ = CNamedEvent::Create(contract::kMainClientEvent);

    // The package is opened once here and never by name again. One that is no regular file,
    // whose signature fails with a key configured, or that would lower the patch level is
    // deleted here and the programs start as if it had never been there.
    if (!CheckUpdatePackage(programFolder_) ||
        !OpenAcceptedPackage(programFolder_, signature::ConfiguredUpdateKey(), package_)) {
        starter_.StartPrograms();
        return false;
    }
    RunUpdateWindow();
    instanceMutex_.Close();
    return false;
}

int CLauncherApp::RunUpdateWindow() {
    if (window_) {
        if (const std::optional<int> result =
                window_(programFolder_, starter_, std::move(package_))) {
            return *result;
        }
    }
    std::fprintf(stderr,
                 "Ovix: an update package waits in %s%.*s; there is no display for the update "
                 "window, so nothing is started and the package stays\n",
                 programFolder_.c_str(), static_cast<int>(contract::kUpdatePackagePath.size()),
                 contract::kUpdatePackagePath.data());
    return kUpdateWindowClosed;
}

}  // namespace ovix::launcher
