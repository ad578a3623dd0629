/*
 * Chooses the per-user runtime folder from the environment and checks that it, or any private
 * folder, is a real folder of the effective user that group and others cannot reach. A missing
 * folder is created with mode 0700. RuntimeFolder combines the choice and the check and prints the
 * refusal line, so every call reads the environment anew.
 */
#include "platform/ipc/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovix::platform {
namespace {

// An unset variable gives ""; so does one set to "", and callers then fall through to the next
// choice.
std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Only the permission bits are kept, printed as four octal digits: a folder mode of 040750 gives
// "0750".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string RuntimeFolderPath() {
    std::string folder = NonEmptyVariable(kRuntimeFolderVariable);
    if (!folder.empty()) {
        return folder;
    }
    const std::string xdg = NonEmptyVariable("XDG_RUNTIME_DIR");
    if (!xdg.empty()) {
        return xdg + "/ovix";
    }
    // The effective uid keeps the /tmp fallback apart per user, for example /tmp/ovix-1000.
    return "/tmp/ovix-" + std::to_string(::geteuid());
}

bool PreparePrivateFolder(const std::string& folder, const std::string& what, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "ovix: " + what + " " + folder + " refused: " + why;
        }
        return false;
    };
    if (folder.empty()) {
        return refuse("no folder name");
    }
    // A missing folder is made private from the start; the mode is checked again below in
    // case another user's process created it first.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return refuse(std::string("cannot create it: ") + std::strerror(errno));
    }
    struct stat info {};
    // lstat, not stat, so a symbolic link in the folder's place is seen and refused rather than
    // followed.
    if (::lstat(folder.c_str(), &info) != 0) {
        return refuse(std::string("cannot inspect it: ") + std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        return refuse("it is a symbolic link");
    }
    if (!S_ISDIR(info.st_mode)) {
        return refuse("it is not a folder");
    }
    // This check catches a folder another user made first, which mkdir's EEXIST passed on.
    if (info.st_uid != ::geteuid()) {
        return refuse("it is owned by uid " + std::to_string(info.st_uid) + ", not by uid " +
                      std::to_string(::geteuid()));
    }
    // Any group or other bit refuses: 0750 & 077 is 050, so a 0750 folder fails.
    if ((info.st_mode & 077) != 0) {
        return refuse("its mode " + OctalMode(info.st_mode) +
                      " gives access to other users (it must be 0700)");
    }
    return true;
}

bool PrepareRuntimeFolder(const std::string& folder, std::string* error) {
    return PreparePrivateFolder(folder, "runtime folder", error);
}

std::string RuntimeFolder() {
    const std::string folder = RuntimeFolderPath();
    std::string error;
    // The error line is printed here, once per refused call.
    if (!PrepareRuntimeFolder(folder, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return folder;
}

}  // namespace ovix::platform
