// A whole release in one step: from the new program folder (and the previous release's
// folder, when there is one) the complete, signed patch set an update server offers, checked
// afterwards the way an installation would take it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/signature/SignatureCodec.h"

namespace ovix::tools {

inline constexpr int kMaxValidDays = 366;

struct ReleaseOptions {
    std::string newFolder;               // the program folder of the new release
    std::string previousFolder;          // the previous release's program folder; empty: none
    std::string outFolder;               // made here; must not exist or be empty
    std::string secretKeyFile;           // made by "ovix-sign keygen"
    int patchLevel = 0;                  // above 0
    int launcherVersion = 0;             // above 0
    std::array<std::string, 3> notices;  // scontent, tcontent, content (UTF-8)
    std::string top = "ovix";
    int level = 6;
    int validDays = 30;  // the control file expires this many days from now (1 to kMaxValidDays)
    // A configured build folder of the suite: the release's Debian package is made from it,
    // with this release's levels, into the out folder's "debian" folder. Empty: none.
    std::string debBuildFolder;
};

// Writes v1.ovix (the whole folder), v2.ovix (only what changed since the previous release,
// by content and mode; the whole folder without one), both naming in their control file the
// files and folders the previous release had and this one has not (a rename is a removal and
// an addition), the launcher "Ovix", the control file
// conupdate.cfg (levels, and role, size and SHA-512 of each file, and the expiry) and every
// signature into the out folder, then checks the result with CheckRelease. The launcher goes
// by its own role and is in neither package. False, with each reason on stderr, when the
// input is refused (a launcher that is no program for this system, a name the launcher would
// refuse, a second control file, a notice past the control file's limit, a link or other
// non-regular file, a file that cannot be read, more than kMaxValidDays days of validity) or
// the check fails.
// With debBuildFolder, the Debian package follows (cmake sets the levels, cpack packs).
bool MakeRelease(const ReleaseOptions& options);

// What an installation would refuse in the patch set in `folder` for `publicKey`: the control
// file's signature, expiry and levels, each named file's signature, size and SHA-512, the
// launcher's kind, and each package's entries by the launcher's name rules, with exactly one
// control file naming `patchLevel` and `launcherVersion`, and intact data. Prints each
// package's entries to standard output. Empty when all is well.
std::vector<std::string> CheckRelease(const std::string& folder,
                                      const signature::PublicKey& publicKey, int patchLevel,
                                      int launcherVersion);

}  // namespace ovix::tools
