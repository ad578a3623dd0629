// ovixpack: builds an update package from a folder.
//
//   ovixpack [--top NAME] [--patch N [--scontent FILE] [--tcontent FILE] [--content FILE]]
//            [--level 0-9] SOURCE_FOLDER PACKAGE
//
// Every file below SOURCE_FOLDER goes below the top-level folder NAME (default "ovix") with
// its Unix mode and time (folders come with their files; empty ones are left out). --patch adds the
// control file "conupdate.cfg" at the top with that patch level and the notice texts read from the
// given UTF-8 files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/ovixpack/PackageWriter.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: ovixpack [--top NAME] [--patch N [--scontent FILE] [--tcontent FILE] "
                 "[--content FILE]] [--level 0-9] SOURCE_FOLDER PACKAGE\n");
    return 2;
}

bool ReadText(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ovixpack: cannot read %s\n", path);
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string top = "ovix";
    int patch = -1;
    int level = 6;
    std::string notices[3];  // scontent, tcontent, content
    std::string positional[2];
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--top" && hasValue) {
            top = argv[++i];
        } else if (arg == "--patch" && hasValue) {
            patch = std::atoi(argv[++i]);
        } else if (arg == "--level" && hasValue) {
            level = std::atoi(argv[++i]);
        } else if ((arg == "--scontent" || arg == "--tcontent" || arg == "--content") && hasValue) {
            const int slot = arg == "--scontent" ? 0 : arg == "--tcontent" ? 1 : 2;
            if (!ReadText(argv[++i], notices[slot])) {
                return 1;
            }
        } else if (arg.starts_with("--") || positionals == 2) {
            return Usage();
        } else {
            positional[positionals++] = arg;
        }
    }
    if (positionals != 2 || top.empty() || top.find('/') != std::string::npos || level < 0 ||
        level > 9 || (patch < 0 && !(notices[0] + notices[1] + notices[2]).empty())) {
        return Usage();
    }
    const std::string control =
        patch >= 0 ? ovix::tools::ControlFileText(patch, notices[0], notices[1], notices[2]) : "";
    if (!ovix::tools::PackFolder(positional[0], top, control, positional[1], level)) {
        std::fprintf(stderr, "ovixpack: could not write %s\n", positional[1].c_str());
        return 1;
    }
    return 0;
}
