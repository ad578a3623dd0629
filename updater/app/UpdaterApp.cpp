#include "updater/app/UpdaterApp.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/MainClientContract.h"
#include "common/signature/UpdateLog.h"
#include "platform/ipc/NamedObject.h"
#include "platform/sys/ProgramFolder.h"

namespace ovix::updater {

CUpdaterApp::CUpdaterApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

CUpdaterApp::~CUpdaterApp() {
    // The window goes before the application object it belongs to.
    dlg_.reset();
    application_.reset();
}

int CUpdaterApp::Run() {
    switch (InitInstance()) {
        case Start::kSecondInstance:
            return 0;
        case Start::kRefused:
            return CUpdaterDlg::kExitCode;
        case Start::kRun:
            break;
    }
    return ExitInstance(application_->exec());
}

CUpdaterApp::Start CUpdaterApp::InitInstance() {
    // A system installation belongs to the package manager: say so, and touch nothing.
    const std::string marker =
        platform::ProgramFolder() + std::string(contract::kPackageManagedMarker);
    if (::access(marker.c_str(), F_OK) == 0) {
        signature::ReportUpdateProblem(contract::kUpdaterProgram,
                                       std::string(contract::kPackageManagedText));
        return Start::kRefused;
    }
    // Without usable named objects this updater could not see a running launcher (nor
    // another updater), and might replace the launcher program under its feet: it stops
    // before it touches any file or the network, as the launcher does.
    if (!platform::CNamedObject::StoreUsable()) {
        std::fprintf(stderr, "Pullpatch: named objects cannot be used; no update check\n");
        return Start::kRefused;
    }
    // A second updater ends before it touches any file or the network.
    instanceMutex_ = platform::CNamedMutex::Create(contract::kUpdaterInstanceMutex);
    if (!instanceMutex_.IsValid()) {
        std::fprintf(stderr, "Pullpatch: named objects cannot be used; no update check\n");
        return Start::kRefused;
    }
    if (instanceMutex_.AlreadyExisted()) {
        instanceMutex_.Close();
        return Start::kSecondInstance;
    }
    application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    dlg_ = std::make_unique<CUpdaterDlg>(platform::ProgramFolder());
    dlg_->OnInitDialog();
    return Start::kRun;
}

int CUpdaterApp::ExitInstance(int code) {
    dlg_.reset();
    return code;
}

}  // namespace ovix::updater
