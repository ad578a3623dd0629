// ovix_desktop_entry: prints the desktop entry that starts the launcher in PROGRAM_FOLDER, the
// same text the updater writes onto the desktop. The install step adds the menu's own keys.
#include <cstdio>
#include <string>

#include "updater/update/DesktopShortcut.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fputs("usage: ovix_desktop_entry /ABSOLUTE/PROGRAM/FOLDER\n", stderr);
        return 2;
    }
    const std::string text = ovix::updater::DesktopEntryText(argv[1]);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
