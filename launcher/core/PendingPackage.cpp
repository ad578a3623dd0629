/*
 * Checks a pending update package through one open descriptor so that the same descriptor is later
 * installed from. OpenAcceptedPackage refuses the package when the package-manager marker exists,
 * when the path is no regular file, when AcceptPendingPackage rejects it, or when its control file
 * names a lower patch level than the installed one. PackagePatchLevel scans the archive for that
 * level. A refusal after the package has opened resets the descriptor, so the caller is left
 * holding nothing.
 */
#include "launcher/core/PendingPackage.h"

#include <filesystem>

#include "common/MainClientContract.h"
#include "common/package/EntryName.h"
#include "common/tagreader/ControlFile.h"
#include "launcher/core/PackageExtractor.h"
#include "launcher/core/PackageSignature.h"
#include "platform/sys/RegularFile.h"

namespace ovix::launcher {

std::optional<int> PackagePatchLevel(const platform::CUniqueFd& package) {
    CPackageExtractor extractor;
    // An archive that cannot be opened, or has no first entry, has no level.
    if (!extractor.OpenArchive(package) || !extractor.FirstEntry()) {
        return std::nullopt;
    }
    std::optional<std::string> control;
    bool found = false;
    do {
        EntryInfo info;
        // In a do-while loop, continue still goes through NextEntry, so folders and unreadable
        // entries are skipped, not looped on.
        if (!extractor.ReadEntryInfo(info) || info.folder) {
            continue;
        }
        const package::EntryTarget target = package::PlaceEntry(info.name, false);
        if (target.place == package::EntryPlace::kInstall &&
            package::IsControlFileEntry(target.relative)) {
            found = true;
            // Each control-file entry overwrites control, so the last one decides; if that last
            // read fails, control is empty even when an earlier entry read well.
            control = extractor.ReadCurrentData(tagreader::kControlFileSizeLimit);
        }
    } while (extractor.NextEntry());
    int patch = 0;
    int launcher = 0;
    if (!found || !control || !tagreader::ParseControlText(*control, patch, launcher)) {
        return std::nullopt;
    }
    return patch;
}

bool OpenAcceptedPackage(const std::string& programFolder, const signature::CUpdateKey& key,
                         platform::CUniqueFd& package) {
    const std::string path = programFolder + std::string(contract::kUpdatePackagePath);
    std::error_code ec;
    // With an error_code, exists does not throw and returns false on error, so an unreadable
    // marker counts as absent.
    if (std::filesystem::exists(programFolder + std::string(contract::kPackageManagedMarker), ec)) {
        // The package manager owns these files: whatever put a package here, it is no update.
        RefusePendingPackage(programFolder,
                             "this installation is updated by the system's package manager");
        return false;
    }
    switch (platform::OpenRegularFileForReading(path, package)) {
        case platform::RegularFileOpen::kOpen:
            break;
        case platform::RegularFileOpen::kNotRegular:
            RefusePendingPackage(programFolder, "it is not a regular file");
            return false;
        // A missing package or a failed open is not reported and nothing is deleted, so a later
        // start tries again.
        case platform::RegularFileOpen::kMissing:
        case platform::RegularFileOpen::kFailed:
            return false;
    }
    // AcceptPendingPackage checks the signature through the already open descriptor; on failure
    // the descriptor is closed so nothing from it can be installed.
    if (!AcceptPendingPackage(programFolder, package, key)) {
        package.Reset();
        return false;
    }
    // Levels only go up: an older package, however well signed, would put old program files
    // back and record the old level. A deliberate step back is a new release with a higher one.
    int installed = 0;
    int launcherVersion = 0;
    const std::optional<int> offered = PackagePatchLevel(package);
    // The check is skipped when the package names no level or the installed control file cannot be
    // read; equal levels pass. Example: offered 3 against installed 5 is refused as "names patch
    // level 3, below the installed 5".
    if (offered &&
        tagreader::ReadControlFile(programFolder + std::string(contract::kLocalControlFile),
                                   installed, launcherVersion) &&
        *offered < installed) {
        package.Reset();
        RefusePendingPackage(programFolder,
                             "its control file names patch level " + std::to_string(*offered) +
                                 ", below the installed " + std::to_string(installed));
        return false;
    }
    return true;
}

}  // namespace ovix::launcher
