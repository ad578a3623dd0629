#include <string_view>

#include "updater/app/MessageBoxProcess.h"
#include "updater/app/UpdaterApp.h"

int main(int argc, char** argv) {
    // The updater itself takes no arguments; it starts itself with one for the disk-space box.
    if (argc == 4 && std::string_view(argv[1]) == ovix::updater::kMessageBoxOption) {
        return ovix::updater::RunMessageBoxProgram(argc, argv);
    }
    ovix::updater::CUpdaterApp app(argc, argv);
    return app.Run();
}
