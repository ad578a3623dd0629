#include "updater/app/MessageBoxProcess.h"

#include <sys/wait.h>

#include <string>

#include "platform/sys/ProgramFolder.h"
#include "platform/sys/ProgramStart.h"

#if defined(OVIX_UPDATER_WIDGETS)
#include <QApplication>

#include "updater/app/DiskFullBox.h"
#endif

namespace ovix::updater {

namespace {
constexpr int kNoBoxExitCode = 3;
}  // namespace

bool ShowMessageBoxProcess(const MessageText& message) {
    platform::CProcessHandle process;
    if (!platform::StartProgramWithArguments(
            platform::ProgramFile(), {}, platform::ShowCommand::kShow, &process,
            {std::string(kMessageBoxOption), std::string(message.caption),
             std::string(message.text)})) {
        return false;
    }
    // As long as the user takes: the message is the end of the run.
    if (process.Wait(-1) != platform::WaitResult::kExited) {
        return false;
    }
    const int status = process.RawStatus();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunMessageBoxProgram(int argc, char** argv) {
#if defined(OVIX_UPDATER_WIDGETS)
    if (argc != 4) {
        return kNoBoxExitCode;
    }
    const MessageText message{argv[2], argv[3]};
    QApplication application(argc, argv);
    ShowDiskFullBox(nullptr, message);
    return 0;
#else
    (void)argc;
    (void)argv;
    return kNoBoxExitCode;
#endif
}

}  // namespace ovix::updater
