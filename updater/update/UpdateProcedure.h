// One update check: the server's control file, the package for the installed patch level,
// the launcher program when the server names another version, and the message to the main
// client. Everything outside the program folder goes through IUpdateEnvironment.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/signature/UpdateKey.h"
#include "common/tagreader/ReleaseManifest.h"
#include "updater/update/SignedDownload.h"
#include "updater/update/UpdateEnvironment.h"
#include "updater/update/UpdatePaths.h"

namespace ovix::updater {

// How long the launcher may keep running before its program file is left alone this time.
struct LauncherWait {
    int tries = 90;
    std::chrono::milliseconds interval{1000};
};

class CUpdateProcedure {
public:
    // `serverUrl` is the update server's base URL without a trailing "/". With a configured
    // `updateKey`, the package and the launcher are installed only with a good signature.
    CUpdateProcedure(const std::string& programFolder, std::string serverUrl,
                     IUpdateEnvironment& environment, LauncherWait wait = {},
                     signature::CUpdateKey updateKey = {});

    void RunUpdate();

    // Waits until no launcher runs; false when one still ran after every try.
    bool WaitForLauncherExit();

    // What the last RunUpdate did, for the caller's and the tests' sake.
    bool PackageDownloaded() const { return packageDownloaded_; }

private:
    enum class Step { kGoOn, kEnd };

    // kControl: the server's control file; kInstalled: a file the launcher installs;
    // kLauncher: the launcher program. With a key all come with their signatures, and the
    // others must be the ones the signed control file names for their roles.
    enum class FileUse { kControl, kInstalled, kLauncher };

    // Runs one job; kEnd when its thread could not start, the disk was too full (the
    // disk-space message is then already shown) or the server too slow (one line reported).
    Step RunJob(std::string_view resource, const std::string& path, JobOutcome& outcome,
                FileUse use);
    Step ReplaceLauncher(int serverLauncherVersion);
    // With a key: the release part of the verified control file, when it has not expired and
    // does not go below the installed level; otherwise one line is reported and nothing.
    std::optional<tagreader::ReleaseManifest> ReadRelease(int localLevel, int serverLevel);
    FileExpectation ExpectationFor(std::string_view resource) const;

    UpdatePaths paths_;
    std::string serverUrl_;
    IUpdateEnvironment& environment_;
    LauncherWait wait_;
    CSignedDownload download_;
    bool packageDownloaded_ = false;
    std::optional<tagreader::ReleaseManifest> release_;  // with a key, for the running update
};

}  // namespace ovix::updater
