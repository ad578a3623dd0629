#include "updater/app/UpdaterDlg.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>

#include "common/signature/UpdateKey.h"
#include "updater/app/DisplayChoice.h"
#include "updater/app/MessageBoxProcess.h"
#include "updater/net/SocketPrimitives.h"
#include "updater/update/PendingPackage.h"
#include "updater/update/SystemEnvironment.h"
#include "updater/update/UpdateProcedure.h"
#include "updater/update/UpdateServerUrl.h"

namespace ovix::updater {

CUpdaterDlg::CUpdaterDlg(std::string programFolder) : programFolder_(std::move(programFolder)) {}

void CUpdaterDlg::OnInitDialog() {
    InitNetwork();  // nothing to start here; a failure would only make every job fail
    QMetaObject::invokeMethod(
        &context_, [this] { OnRunUpdate(); }, Qt::QueuedConnection);
}

void CUpdaterDlg::OnRunUpdate() {
    // A package that waits is the launcher's to install; until then there is nothing to do.
    // Without its own folder the program would look for its files in the root folder.
    if (!programFolder_.empty() && !IsPackagePending(programFolder_)) {
        RunUpdate();
    }
    QCoreApplication::exit(kExitCode);
}

void CUpdaterDlg::RunUpdate() {
    CSystemEnvironment environment(programFolder_,
                                   [](const MessageText& message) { ShowMessage(message); });
    CUpdateProcedure procedure(programFolder_, UpdateServerUrl(), environment, LauncherWait{},
                               signature::ConfiguredUpdateKey());
    procedure.RunUpdate();
}

void CUpdaterDlg::ShowMessage(const MessageText& message) {
    // The box when there is a display that can be opened; otherwise (none named, or the named
    // one cannot be used) the message still reaches whoever reads standard error.
    if (HasDisplay() && ShowMessageBoxProcess(message)) {
        return;
    }
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.caption.size()),
                 message.caption.data(), static_cast<int>(message.text.size()),
                 message.text.data());
}

}  // namespace ovix::updater
