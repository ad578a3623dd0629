#include "updater/update/UpdateProcedure.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/tagreader/ControlFile.h"
#include "updater/http/HttpDownload.h"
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

constexpr std::string_view kNotNamed =
    "the signed control file names no size and SHA-512 for it in this role";

// The new launcher's name until it replaces the old one.
constexpr std::string_view kFetchedLauncherSuffix = ".new";

// One line for a server that sent too slowly: which file, from which server.
std::string StalledText(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t pathStart = std::min(url.find('/', hostStart), url.size());
    return "the update server " + url.substr(hostStart, pathStart - hostStart) + " sent " +
           url.substr(pathStart) + " too slowly (under " +
           std::to_string(CHttpDownload::kMinimumBytesPerSecond) + " bytes/s over " +
           std::to_string(CHttpDownload::kSpeedWindowMs / 1000) +
           " s, or a small file not within " + std::to_string(kSmallFileTimeLimitMs / 1000) +
           " s); this update check ended and nothing of it was installed";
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
    release_.reset();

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

    const std::string controlSignature = signature::SignaturePathFor(paths_.serverControl);
    RemoveQuietly(controlSignature);
    // No package waits (else the updater would not run): a control file kept for one is stale.
    RemoveQuietly(paths_.packageControl);
    RemoveQuietly(signature::SignaturePathFor(paths_.packageControl));
    JobOutcome outcome;
    if (RunJob(kServerControlResource, paths_.serverControl, outcome, FileUse::kControl) ==
        Step::kEnd) {
        RemoveQuietly(controlSignature);
        return;
    }

    int serverLevel = 0;
    int serverLauncher = 0;
    const bool offered =
        tagreader::ReadControlFile(paths_.serverControl, serverLevel, serverLauncher);
    if (download_.Enabled()) {
        release_ = offered ? ReadRelease(localLevel, serverLevel) : std::nullopt;
        if (!release_) {
            RemoveQuietly(paths_.serverControl);
            RemoveQuietly(controlSignature);
            return;
        }
    }

    if (offered) {
        const std::string_view package = PackageResourceFor(serverLevel, localLevel);
        if (!package.empty()) {
            if (RunJob(package, paths_.package, outcome, FileUse::kInstalled) == Step::kEnd) {
                RemoveQuietly(paths_.serverControl);
                RemoveQuietly(controlSignature);
                return;
            }
            packageDownloaded_ = outcome.result == 0;
        }
        if (packageDownloaded_ && download_.Enabled()) {
            // The launcher checks the package against the signed control file it came with.
            std::error_code ec;
            fs::rename(paths_.serverControl, paths_.packageControl, ec);
            fs::rename(controlSignature, signature::SignaturePathFor(paths_.packageControl), ec);
        }
        RemoveQuietly(paths_.serverControl);
        RemoveQuietly(controlSignature);
        // With a key the launcher version only goes up, as the patch level does.
        const bool newLauncher =
            download_.Enabled() ? serverLauncher > localLauncher : serverLauncher != localLauncher;
        if (serverLauncher != 0 && newLauncher && ReplaceLauncher(serverLauncher) == Step::kEnd) {
            return;
        }
    }
    RemoveQuietly(paths_.serverControl);

    if (packageDownloaded_) {
        environment_.NotifyMainClient();
    }
}

std::optional<tagreader::ReleaseManifest> CUpdateProcedure::ReadRelease(int localLevel,
                                                                        int serverLevel) {
    std::ifstream in(paths_.serverControl, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tagreader::ReleaseManifest release = tagreader::ReadReleaseManifest(text);
    if (!release.expires) {
        environment_.ReportUpdateProblem(
            "the update server's control file names no expiry time; nothing was fetched");
        return std::nullopt;
    }
    if (*release.expires < static_cast<std::int64_t>(std::time(nullptr))) {
        environment_.ReportUpdateProblem("the update server's control file expired on " +
                                         tagreader::FormatUtcTime(*release.expires));
        return std::nullopt;
    }
    if (serverLevel < localLevel) {
        environment_.ReportUpdateProblem("the update server's control file names patch level " +
                                         std::to_string(serverLevel) + ", below the installed " +
                                         std::to_string(localLevel) + "; nothing was fetched");
        return std::nullopt;
    }
    return release;
}

FileExpectation CUpdateProcedure::ExpectationFor(std::string_view resource) const {
    FileExpectation expected;
    if (!release_) {
        return expected;
    }
    const std::string_view role = resource == kLauncherResource      ? tagreader::kRoleLauncher
                                  : resource == kNextPackageResource ? tagreader::kRolePatch
                                                                     : tagreader::kRoleFull;
    expected.nativeProgram = role == tagreader::kRoleLauncher;
    const tagreader::ReleaseFile* file = release_->Find(role);
    if (file != nullptr && "/patch/" + file->name == resource) {
        expected.digest = signature::FileDigest{file->size, file->sha512};
    }
    return expected;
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
    switch (use) {
        case FileUse::kControl:
            if (download_.Enabled()) {
                FileExpectation expected;
                expected.sizeLimit = static_cast<std::int64_t>(tagreader::kControlFileSizeLimit);
                // No server, or none with a signed control file: as without a control file.
                expected.quietWithoutSignature = true;
                outcome = download_.Fetch(url, path, /*keepSignature=*/true, expected);
            } else {
                // A larger one would not be read anyway; so limited it is also a small file.
                outcome = environment_.RunJob(
                    url, path, static_cast<std::int64_t>(tagreader::kControlFileSizeLimit));
            }
            break;
        case FileUse::kInstalled:
        case FileUse::kLauncher: {
            const FileExpectation expected = ExpectationFor(resource);
            outcome = download_.Enabled() && !expected.digest
                          ? download_.Refuse(url, path, kNotNamed)
                          : download_.Fetch(url, path, use == FileUse::kInstalled, expected);
            break;
        }
    }
    if (!outcome.started) {
        return Step::kEnd;
    }
    if (outcome.stalled) {
        environment_.ReportUpdateProblem(StalledText(outcome.url.empty() ? url : outcome.url));
        return Step::kEnd;
    }
    if (outcome.diskFull) {
        environment_.ShowDiskFullMessage();
        return Step::kEnd;
    }
    return Step::kGoOn;
}

CUpdateProcedure::Step CUpdateProcedure::ReplaceLauncher(int serverLauncherVersion) {
    // The new launcher is fetched beside the old one while nothing is held: a launcher that
    // starts meanwhile starts the program as always, however slow the server is.
    const std::string fetched = paths_.launcher + std::string(kFetchedLauncherSuffix);
    const std::string jobTarget = download_.JobTarget(fetched);
    RemoveQuietly(Temporary(jobTarget));
    RemoveQuietly(fetched);
    const auto discard = [&] {
        RemoveQuietly(Temporary(jobTarget));
        RemoveQuietly(fetched);
    };

    JobOutcome outcome;
    if (RunJob(kLauncherResource, fetched, outcome, FileUse::kLauncher) == Step::kEnd) {
        discard();
        return Step::kEnd;
    }
    if (outcome.result != 0) {
        // Not recorded (a refused signature included), so the next run tries again; and
        // nothing half-fetched stays behind.
        discard();
        return Step::kGoOn;
    }
    std::error_code ec;
    fs::permissions(fetched, kProgramMode, fs::perm_options::replace, ec);
    if (!WaitForLauncherExit()) {
        discard();
        return Step::kEnd;
    }
    {
        // Held for a rename and a write only.
        CReplaceMutexHold hold(environment_);
        // A launcher that started between the last look and the hold would not have seen it.
        if (!hold.Held() || environment_.LauncherRunning()) {
            discard();
            return Step::kEnd;
        }
        fs::rename(fetched, paths_.launcher, ec);
        if (ec) {
            discard();
            return Step::kGoOn;
        }
        tagreader::RecordLauncherVersion(paths_.localControl, serverLauncherVersion);
    }
    environment_.MakeDesktopShortcut();
    return Step::kGoOn;
}

}  // namespace ovix::updater
