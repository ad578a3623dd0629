#include "updater/update/UpdateProcedure.h"

#include <filesystem>
#include <thread>

#include "common/tagreader/ControlFile.h"
#include "updater/update/PackageChoice.h"

namespace ovix::updater {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kProgramMode = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string Temporary(const std::string& path) {
    return path + std::string(kTemporarySuffix);
}

// Holds the launcher's replace mutex for as long as it lives.
class CReplaceMutexHold {
public:
    explicit CReplaceMutexHold(IUpdateEnvironment& environment)
        : environment_(environment), held_(environment_.HoldReplaceMutex()) {}
    bool Held() const { return held_; }
    ~CReplaceMutexHold() { environment_.ReleaseReplaceMutex(); }
    CReplaceMutexHold(const CReplaceMutexHold&) = delete;
    CReplaceMutexHold& operator=(const CReplaceMutexHold&) = delete;

private:
    IUpdateEnvironment& environment_;
    bool held_;
};

}  // namespace

CUpdateProcedure::CUpdateProcedure(const std::string& programFolder, std::string serverUrl,
                                   IUpdateEnvironment& environment, LauncherWait wait,
                                   signature::CUpdateKey updateKey)
    : paths_(programFolder),
      serverUrl_(std::move(serverUrl)),
      environment_(environment),
      wait_(wait),
      download_(environment, std::move(updateKey)) {}

void CUpdateProcedure::RunUpdate() {
    packageDownloaded_ = false;

    int localLevel = -2;
    int localLauncher = 0;
    tagreader::ReadControlFile(paths_.localControl, localLevel, localLauncher);

    // Every package download starts at byte 0: a temporary file left by an earlier run may
    // belong to a package that the server has replaced since.
    std::error_code ignored;
    fs::create_directory(paths_.downloadFolder, ignored);
    RemoveQuietly(Temporary(download_.JobTarget(paths_.package)));
    RemoveQuietly(Temporary(paths_.serverControl));
    // A failed job leaves its target as it was, so a server file left by an interrupted run
    // would otherwise be taken for this run's answer.
    RemoveQuietly(paths_.serverControl);

    JobOutcome outcome;
    if (RunJob(kServerControlResource, paths_.serverControl, outcome) == Step::kEnd) {
        return;
    }

    int serverLevel = 0;
    int serverLauncher = 0;
    const bool offered =
        tagreader::ReadControlFile(paths_.serverControl, serverLevel, serverLauncher);
    RemoveQuietly(paths_.serverControl);

    if (offered) {
        const std::string_view package = PackageResourceFor(serverLevel, localLevel);
        if (!package.empty()) {
            if (RunJob(package, paths_.package, outcome, FileUse::kInstalled) == Step::kEnd) {
                return;
            }
            packageDownloaded_ = outcome.result == 0;
        }
        if (serverLauncher != 0 && serverLauncher != localLauncher &&
            ReplaceLauncher(serverLauncher) == Step::kEnd) {
            return;
        }
    }

    if (packageDownloaded_) {
        environment_.NotifyMainClient();
    }
}

bool CUpdateProcedure::WaitForLauncherExit() {
    for (int i = 0; i < wait_.tries; ++i) {
        std::this_thread::sleep_for(wait_.interval);
        if (!environment_.LauncherRunning()) {
            return true;
        }
    }
    return false;
}

CUpdateProcedure::Step CUpdateProcedure::RunJob(std::string_view resource, const std::string& path,
                                                JobOutcome& outcome, FileUse use) {
    const std::string url = serverUrl_ + std::string(resource);
    outcome = use == FileUse::kInstalled ? download_.Fetch(url, path, /*keepSignature=*/true)
                                         : environment_.RunJob(url, path);
    if (!outcome.started) {
        return Step::kEnd;
    }
    if (outcome.diskFull) {
        environment_.ShowDiskFullMessage();
        return Step::kEnd;
    }
    return Step::kGoOn;
}

CUpdateProcedure::Step CUpdateProcedure::ReplaceLauncher(int serverLauncherVersion) {
    if (!WaitForLauncherExit()) {
        return Step::kEnd;
    }
    const std::string jobTarget = download_.JobTarget(paths_.launcher);
    RemoveQuietly(Temporary(jobTarget));

    JobOutcome outcome;
    {
        CReplaceMutexHold hold(environment_);
        if (!hold.Held()) {
            // A launcher starting now could not see the replacement: as if one still ran.
            return Step::kEnd;
        }
        outcome = download_.Fetch(serverUrl_ + std::string(kLauncherResource), paths_.launcher,
                                  /*keepSignature=*/false);
        if (!outcome.started) {
            return Step::kEnd;
        }
        if (outcome.result == 0) {
            // The job keeps the mode of the program it replaced; a first or a verified one
            // (moved in from its staging file) gets it here.
            std::error_code ignored;
            fs::permissions(paths_.launcher, kProgramMode, fs::perm_options::replace, ignored);
            environment_.MakeDesktopShortcut();
            tagreader::RecordLauncherVersion(paths_.localControl, serverLauncherVersion);
        } else {
            // Not recorded (a refused signature included), so the next run tries again; and
            // nothing half-fetched stays behind.
            RemoveQuietly(Temporary(jobTarget));
        }
    }
    if (outcome.diskFull) {
        environment_.ShowDiskFullMessage();
        return Step::kEnd;
    }
    return Step::kGoOn;
}

}  // namespace ovix::updater
