/*
 * Does the update window's work without the window. PrepareInstall takes the checked package, or
 * opens it by path. It copies the notice out of the package and adds up the declared entry sizes
 * into bytesTotal_. Run checks that total against the free space, extracts with progress through
 * HandleProgress, reports a held-back control file, then hands over to CProgramStarter.
 * PrepareInstall must come first: it opens extractor_'s archive and sets the total that Run and
 * HandleProgress use. ended_ is set each time the window is ended.
 */
#include "launcher/core/UpdateInstall.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "common/MainClientContract.h"
#include "common/signature/UpdateLog.h"
#include "common/tagreader/ControlFile.h"
#include "launcher/core/PackageSearch.h"
#include "launcher/core/UpdateNotice.h"
#include "launcher/core/UpdateWindowTexts.h"
#include "platform/sys/RegularFile.h"

namespace ovix::launcher {

namespace {

// Matched anywhere in a lowercased entry name, so "Data/ConUpdate.cfg" matches.
constexpr std::string_view kControlFileFragment = "conupdate.cfg";

// Takes the name by value so that it lowercases a copy; the unsigned char parameter keeps tolower
// defined for bytes above 127.
bool NamesControlFile(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find(kControlFileFragment) != std::string::npos;
}

}  // namespace

CUpdateInstall::CUpdateInstall(std::string programFolder, CProgramStarter& starter,
                               unsigned oemCodePage, IUpdateWindowView& view,
                               platform::CUniqueFd package)
    : programFolder_(std::move(programFolder)),
      starter_(starter),
      oemCodePage_(oemCodePage),
      view_(view),
      package_(std::move(package)) {}

void CUpdateInstall::PrepareInstall() {
    // A package is opened by path only when none was passed in, and only after CheckUpdatePackage
    // passes; otherwise the programs start and the window ends without touching any archive.
    if (!package_.IsValid() && (!CheckUpdatePackage(programFolder_) ||
                                platform::OpenRegularFileForReading(
                                    programFolder_ + std::string(contract::kUpdatePackagePath),
                                    package_) != platform::RegularFileOpen::kOpen)) {
        FinishAndLaunch();
        view_.EndWindow();
        ended_ = true;
        return;
    }
    extractor_.OpenArchive(package_);
    // The notice copy is no part of the installation: the bar stays still until RUN.
    extractor_.SetProgressWindow(nullptr);
    // substr(1) drops the first character of the notice path, giving a name that ExtractEntry
    // writes under programFolder_.
    const std::string noticeName(contract::kNoticeControlFile.substr(1));
    if (extractor_.FirstEntry()) {
        do {
            EntryInfo info;
            extractor_.ReadEntryInfo(info);
            // Each matching entry is extracted over the previous copy, so the last one stays.
            if (NamesControlFile(info.name)) {
                extractor_.ExtractEntry(programFolder_, noticeName);
            }
            // Sizes are the declared uncompressed ones; folders add nothing.
            if (!info.folder) {
                bytesTotal_ += info.uncompressedSize;
            }
            // A repaint per entry keeps the single-threaded window drawn during a long scan.
            view_.RepaintNow();
        } while (extractor_.NextEntry());
    }
    // The target folder and progress sink are set only after the scan, so only the real
    // installation moves the bar.
    extractor_.SetTargetFolder(programFolder_);
    extractor_.SetProgressWindow(this);
}

bool CUpdateInstall::ShowNotice() {
    // ReadNotice deletes the copy it reads, so a second call finds none and returns false.
    const std::optional<std::string> text = ReadNotice(programFolder_, oemCodePage_);
    if (!text) {
        return false;
    }
    view_.SetNoticeText(*text);
    view_.RepaintNow();
    return true;
}

void CUpdateInstall::Run() {
    const std::optional<uint64_t> freeBytes = platform::FreeBytesOnFileSystemOf(programFolder_);
    // When free space is unknown the check is skipped. Example: 5 MiB plus one byte needed and 3.5
    // MiB free shows 6 needed and 3 free.
    if (freeBytes && bytesTotal_ > *freeBytes) {
        constexpr uint64_t kMiB = 1024 * 1024;
        std::string text(DiskSpaceTextFor(oemCodePage_));
        // Each number replaces the first remaining mark in turn, so the needed amount must come
        // before the free amount.
        for (const uint64_t mib : {(bytesTotal_ + kMiB - 1) / kMiB, *freeBytes / kMiB}) {
            const size_t at = text.find(kDiskSpaceNumber);
            if (at != std::string::npos) {
                text.replace(at, kDiskSpaceNumber.size(), std::to_string(mib));
            }
        }
        view_.SetNoticeText(text);
        view_.DisableRun();
        view_.RepaintNow();
        // Returns with ended_ false and the package kept, so closing the window is the only way
        // on.
        return;
    }
    // Disabled before extracting so RUN cannot start a second installation.
    view_.DisableRun();
    // The launcher is in no package: the installed control file keeps the launcher version
    // that is installed. An installation without a readable control file does not know it;
    // 0 then makes the next check fetch the launcher rather than record one never fetched.
    int installedLevel = 0;
    int installedLauncher = 0;
    if (!tagreader::ReadControlFile(programFolder_ + std::string(contract::kLocalControlFile),
                                    installedLevel, installedLauncher)) {
        // Reset because a failed read may have left a partial value.
        installedLauncher = 0;
    }
    extractor_.KeepLauncherVersion(installedLauncher);
    // False means the package could not be read as an archive at all.
    const bool tried = extractor_.ExtractAll();
    extractor_.CloseArchive();  // closed before FinishAndLaunch deletes it
    ReportHeldBack(tried);
    FinishAndLaunch();
    view_.EndWindow();
    ended_ = true;
}

int CUpdateInstall::HandleProgress(uint32_t chunkBytes) {
    bytesDone_ += chunkBytes;
    // With no total, returning -1 avoids a division by zero; bytes done still grow.
    if (bytesTotal_ == 0) {
        return -1;
    }
    // min caps the bar at 100 when more than the declared size is written. Example: 33 of 200
    // bytes gives 16 (16.5 truncated), 150 of 100 gives 100.
    const double share =
        static_cast<double>(std::min(bytesDone_, bytesTotal_)) / static_cast<double>(bytesTotal_);
    view_.SetProgressPos(static_cast<int>(share * 100.0));
    return 0;
}

void CUpdateInstall::ReportHeldBack(bool tried) {
    const CPackageExtractor::Outcome& outcome = extractor_.LastOutcome();
    std::string first;
    if (!tried) {
        // The package was checked when the launcher opened it; one that cannot be read now
        // was changed in place since.
        first = std::string(contract::kUpdatePackagePath.substr(1));
        // The notice names the package path without its first character.
        signature::ReportUpdateProblem(contract::kLauncherProgram,
                                       "the update package cannot be read as a package any more "
                                       "(changed after it was checked?); nothing was installed");
    } else if (outcome.controlFileHeldBack) {
        std::string names;
        for (const std::string& name : outcome.failedNames) {
            // Failed names are joined with ", ".
            names += (names.empty() ? "" : ", ") + name;
        }
        // "?" stands in the notice when no failed name was recorded.
        first = outcome.failedNames.empty() ? std::string("?") : outcome.failedNames.front();
        signature::ReportUpdateProblem(
            contract::kLauncherProgram,
            "the update was not completed and its control file was held back (the installed "
            "level stays): " +
                std::to_string(outcome.failed) + " file(s) failed: " + names);
    } else {
        // A complete installation reports nothing and leaves the notice as it was.
        return;
    }
    std::string text(HeldBackTextFor(oemCodePage_));
    const size_t at = text.find(kHeldBackName);
    if (at != std::string::npos) {
        text.replace(at, kHeldBackName.size(), first);
    }
    view_.SetNoticeText(text);
    view_.RepaintNow();
}

void CUpdateInstall::FinishAndLaunch() {
    // The window is hidden by the starter after the main client starts and before it is waited on.
    starter_.FinishAndLaunch([this] { view_.HideWindow(); });
}

}  // namespace ovix::launcher
