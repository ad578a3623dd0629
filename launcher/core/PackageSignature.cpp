/*
 * Decides whether a pending update package may be installed. Without a configured key it always
 * passes. Otherwise the open package descriptor must verify against its detached signature, and
 * the control file beside it must itself verify and name that package, by size and SHA-512, as its
 * full or step package. Any failure deletes the package, the control file and both signatures and
 * reports the reason once, so the programs start without the package.
 */
#include "launcher/core/PackageSignature.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/MainClientContract.h"
#include "common/signature/OpenFileSignature.h"
#include "common/signature/UpdateLog.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/ReleaseManifest.h"

namespace ovix::launcher {

namespace {

// Empty when the open package is one that the signed control file it came with names as a
// package (whole or step), by size and SHA-512; otherwise why not.
std::string CheckAgainstRelease(const signature::CUpdateKey& key, int package,
                                const std::string& control) {
    // The control file's signature is checked before its size or text is read, so an unsigned file
    // is never parsed.
    const signature::Verdict verdict =
        signature::VerifyWithSignatureFile(key, control, signature::SignaturePathFor(control));
    if (verdict != signature::Verdict::kGood) {
        return "its control file " + control +
               " is not usable: " + std::string(signature::DescribeVerdict(verdict));
    }
    std::error_code ec;
    // When the size cannot be read, ec is set and the file is refused as too large as well.
    if (std::filesystem::file_size(control, ec) > tagreader::kControlFileSizeLimit || ec) {
        return "its control file " + control + " is too large";
    }
    std::ifstream in(control, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const tagreader::ReleaseManifest release = tagreader::ReadReleaseManifest(text);
    // The digest comes from the descriptor that was verified and will be installed, not from a
    // path that could be swapped in between.
    const auto digest = signature::DigestOpenFile(package);
    if (!digest) {
        return "it cannot be read";
    }
    // A match in either role is enough: the package may be the whole release or a step from the
    // previous one.
    for (const std::string_view role : {tagreader::kRoleFull, tagreader::kRolePatch}) {
        const tagreader::ReleaseFile* file = release.Find(role);
        if (file != nullptr && file->size == digest->size && file->sha512 == digest->sha512) {
            return {};
        }
    }
    return "its size and SHA-512 are not those its signed control file names for a package";
}

}  // namespace

bool AcceptPendingPackage(const std::string& programFolder, const platform::CUniqueFd& package,
                          const signature::CUpdateKey& key) {
    if (!key.Configured()) {
        return true;
    }
    const std::string path = programFolder + std::string(contract::kUpdatePackagePath);
    const signature::Verdict verdict = signature::VerifyOpenFileWithSignatureFile(
        key, package.Get(), signature::SignaturePathFor(path));
    // The same descriptor is hashed, so the bytes matched are the bytes installed.
    const std::string why =
        verdict == signature::Verdict::kGood
            ? CheckAgainstRelease(key, package.Get(),
                                  programFolder + std::string(contract::kUpdatePackageControlPath))
            : std::string(signature::DescribeVerdict(verdict));
    if (why.empty()) {
        return true;
    }
    RefusePendingPackage(programFolder, why);
    return false;
}

void RefusePendingPackage(const std::string& programFolder, const std::string& why) {
    const std::string package = programFolder + std::string(contract::kUpdatePackagePath);
    const std::string control = programFolder + std::string(contract::kUpdatePackageControlPath);
    std::error_code ignored;
    // Removal errors are ignored, so a file that is already missing (for example, no control file)
    // does not stop the others from being deleted.
    for (const std::string& path : {package, signature::SignaturePathFor(package), control,
                                    signature::SignaturePathFor(control)}) {
        std::filesystem::remove(path, ignored);
    }
    signature::ReportUpdateProblem(contract::kLauncherProgram,
                                   "refused the update package " + package + ": " + why +
                                       "; it was deleted and the programs start without it");
}

}  // namespace ovix::launcher
