// ovixpack: builds an update package from a folder.
//
//   ovixpack [--top NAME] [--patch N [--scontent FILE] [--tcontent FILE] [--content FILE]]
//            [--level 0-9] SOURCE_FOLDER PACKAGE
//
// Every file below SOURCE_FOLDER goes below the top-level folder NAME (default "ovix") with
// its Unix mode and time (folders come with their files; empty ones are left out). --patch adds the
// control file "conupdate.cfg" at the top with that patch level and the notice texts read from the
// given UTF-8 files.
//
//   ovixpack release --patch N --launcher-version V --key SECRET_KEY [--previous FOLDER]
//            [--scontent FILE] [--tcontent FILE] [--content FILE] [--valid-days D]
//            [--deb BUILD_FOLDER] [--top NAME] [--level 0-9] NEW_FOLDER OUT_FOLDER
//
// writes the whole signed patch set of a release into OUT_FOLDER (see Release.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/ovixpack/PackageWriter.h"
#include "tools/ovixpack/Release.h"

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

int ReleaseUsage() {
    std::fprintf(stderr,
                 "usage: ovixpack release --patch N --launcher-version V --key SECRET_KEY "
                 "[--previous FOLDER] [--scontent FILE] [--tcontent FILE] [--content FILE] "
                 "[--valid-days D] [--deb BUILD_FOLDER] [--top NAME] [--level 0-9] NEW_FOLDER "
                 "OUT_FOLDER\n");
    return 2;
}

int Release(int argc, char** argv) {
    ovix::tools::ReleaseOptions options;
    std::string positional[2];
    int positionals = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--patch" && hasValue) {
            options.patchLevel = std::atoi(argv[++i]);
        } else if (arg == "--launcher-version" && hasValue) {
            options.launcherVersion = std::atoi(argv[++i]);
        } else if (arg == "--key" && hasValue) {
            options.secretKeyFile = argv[++i];
        } else if (arg == "--previous" && hasValue) {
            options.previousFolder = argv[++i];
        } else if (arg == "--deb" && hasValue) {
            options.debBuildFolder = argv[++i];
        } else if (arg == "--valid-days" && hasValue) {
            options.validDays = std::atoi(argv[++i]);
        } else if (arg == "--top" && hasValue) {
            options.top = argv[++i];
        } else if (arg == "--level" && hasValue) {
            options.level = std::atoi(argv[++i]);
        } else if ((arg == "--scontent" || arg == "--tcontent" || arg == "--content") && hasValue) {
            const int slot = arg == "--scontent" ? 0 : arg == "--tcontent" ? 1 : 2;
            if (!ReadText(argv[++i], options.notices[static_cast<std::size_t>(slot)])) {
                return 1;
            }
        } else if (arg.starts_with("--") || positionals == 2) {
            return ReleaseUsage();
        } else {
            positional[positionals++] = arg;
        }
    }
    if (positionals != 2 || options.secretKeyFile.empty() || options.level < 0 ||
        options.level > 9) {
        return ReleaseUsage();
    }
    options.newFolder = positional[0];
    options.outFolder = positional[1];
    return ovix::tools::MakeRelease(options) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "release") == 0) {
        return Release(argc, argv);
    }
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
