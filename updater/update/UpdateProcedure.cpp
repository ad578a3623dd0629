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
        : m_environment(environment), m_held(m_environment.HoldReplaceMutex()) {}
    bool Held() const { return m_held; }
    ~CReplaceMutexHold() { m_environment.ReleaseReplaceMutex(); }
    CReplaceMutexHold(const CReplaceMutexHold&) = delete;
    CReplaceMutexHold& operator=(const CReplaceMutexHold&) = delete;

private:
    IUpdateEnvironment& m_environment;
    bool m_held;
};

}  // namespace

CUpdateProcedure::CUpdateProcedure(const std::string& programFolder, std::string serverUrl,
                                   IUpdateEnvironment& environment, LauncherWait wait,
                                   signature::CUpdateKey updateKey)
    : m_paths(programFolder),
      m_serverUrl(std::move(serverUrl)),
      m_environment(environment),
      m_wait(wait),
      download_(environment, std::move(updateKey)) {}

void CUpdateProcedure::RunUpdate() {
    m_packageDownloaded = false;

    int localLevel = -2;
    int localLauncher = 0;
    tagreader::ReadControlFile(m_paths.localControl, localLevel, localLauncher);

    // Every package download starts at byte 0: a temporary file left by an earlier run may
    // belong to a package that the server has replaced since.
    std::error_code ignored;
    fs::create_directory(m_paths.downloadFolder, ignored);
    RemoveQuietly(Temporary(download_.JobTarget(m_paths.package)));
    RemoveQuietly(Temporary(m_paths.serverControl));
    // A failed job leaves its target as it was, so a server file left by an interrupted run
    // would otherwise be taken for this run's answer.
    RemoveQuietly(m_paths.serverControl);

    JobOutcome outcome;
    if (RunJob(kServerControlResource, m_paths.serverControl, outcome) == Step::kEnd) {
        return;
    }

    int serverLevel = 0;
    int serverLauncher = 0;
    const bool offered =
        tagreader::ReadControlFile(m_paths.serverControl, serverLevel, serverLauncher);
    RemoveQuietly(m_paths.serverControl);

    if (offered) {
        const std::string_view package = PackageResourceFor(serverLevel, localLevel);
        if (!package.empty()) {
            if (RunJob(package, m_paths.package, outcome, FileUse::kInstalled) == Step::kEnd) {
                return;
            }
            m_packageDownloaded = outcome.result == 0;
        }
        if (serverLauncher != 0 && serverLauncher != localLauncher &&
            ReplaceLauncher(serverLauncher) == Step::kEnd) {
            return;
        }
    }

    if (m_packageDownloaded) {
        m_environment.NotifyMainClient();
    }
}

bool CUpdateProcedure::WaitForLauncherExit() {
    for (int i = 0; i < m_wait.tries; ++i) {
        std::this_thread::sleep_for(m_wait.interval);
        if (!m_environment.LauncherRunning()) {
            return true;
        }
    }
    return false;
}

CUpdateProcedure::Step CUpdateProcedure::RunJob(std::string_view resource, const std::string& path,
                                                JobOutcome& outcome, FileUse use) {
    const std::string url = m_serverUrl + std::string(resource);
    outcome = use == FileUse::kInstalled ? download_.Fetch(url, path, /*keepSignature=*/true)
                                         : m_environment.RunJob(url, path);
    if (!outcome.started) {
        return Step::kEnd;
    }
    if (outcome.diskFull) {
        m_environment.ShowDiskFullMessage();
        return Step::kEnd;
    }
    return Step::kGoOn;
}

CUpdateProcedure::Step CUpdateProcedure::ReplaceLauncher(int serverLauncherVersion) {
    if (!WaitForLauncherExit()) {
        return Step::kEnd;
    }
    const std::string jobTarget = download_.JobTarget(m_paths.launcher);
    RemoveQuietly(Temporary(jobTarget));

    JobOutcome outcome;
    {
        CReplaceMutexHold hold(m_environment);
        if (!hold.Held()) {
            // A launcher starting now could not see the replacement: as if one still ran.
            return Step::kEnd;
        }
        outcome = download_.Fetch(m_serverUrl + std::string(kLauncherResource), m_paths.launcher,
                                  /*keepSignature=*/false);
        if (!outcome.started) {
            return Step::kEnd;
        }
        if (outcome.result == 0) {
            // The job keeps the mode of the program it replaced; a first or a verified one
            // (moved in from its staging file) gets it here.
            std::error_code ignored;
            fs::permissions(m_paths.launcher, kProgramMode, fs::perm_options::replace, ignored);
            m_environment.MakeDesktopShortcut();
            tagreader::RecordLauncherVersion(m_paths.localControl, serverLauncherVersion);
        } else {
            // Not recorded (a refused signature included), so the next run tries again; and
            // nothing half-fetched stays behind.
            RemoveQuietly(Temporary(jobTarget));
        }
    }
    if (outcome.diskFull) {
        m_environment.ShowDiskFullMessage();
        return Step::kEnd;
    }
    return Step::kGoOn;
}

}  // namespace ovix::updater
