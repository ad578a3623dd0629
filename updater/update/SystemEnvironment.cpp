#include "updater/update/SystemEnvironment.h"

#include "common/MainClientContract.h"
#include "common/signature/UpdateLog.h"
#include "platform/ipc/WindowClass.h"
#include "platform/sys/DesktopFolder.h"
#include "platform/sys/OemCodePage.h"
#include "updater/update/DesktopShortcut.h"

namespace ovix::updater {

CSystemEnvironment::CSystemEnvironment(std::string programFolder, MessageSink showMessage)
    : programFolder_(std::move(programFolder)), showMessage_(std::move(showMessage)) {}

bool CSystemEnvironment::LauncherRunning() {
    // When the named objects cannot be read right now, a launcher may well run: its program
    // file is left alone rather than replaced under its feet.
    return platform::CNamedMutex::State(contract::kLauncherRunningMutex) !=
           platform::CNamedObject::ObjectState::kAbsent;
}

bool CSystemEnvironment::HoldReplaceMutex() {
    // Whether it existed before does not matter: only a launcher looks at it.
    replaceMutex_ = platform::CNamedMutex::Create(contract::kLauncherReplaceMutex);
    return replaceMutex_.IsValid();
}

void CSystemEnvironment::ReleaseReplaceMutex() {
    replaceMutex_.Close();
}

void CSystemEnvironment::MakeDesktopShortcut() {
    updater::MakeDesktopShortcut(programFolder_, platform::DesktopFolder());
}

void CSystemEnvironment::NotifyMainClient() {
    platform::PostWindowMessage(contract::kMainClientWindowClass, contract::kMsgUpdatePackageReady,
                                0, 0);
}

void CSystemEnvironment::ShowDiskFullMessage() {
    if (showMessage_) {
        showMessage_(DiskFullMessageFor(platform::OemCodePage()));
    }
}

void CSystemEnvironment::ReportUpdateProblem(const std::string& text) {
    signature::ReportUpdateProblem(contract::kUpdaterProgram, text);
}

}  // namespace ovix::updater
