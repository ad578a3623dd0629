#include "launcher/core/PackageSignature.h"

#include <filesystem>

#include "common/MainClientContract.h"
#include "common/signature/UpdateLog.h"

namespace ovix::launcher {

bool AcceptPendingPackage(const std::string& programFolder, const platform::CUniqueFd& package,
                          const signature::CUpdateKey& key) {
    if (!key.Configured()) {
        return true;
    }
    const std::string path = programFolder + std::string(contract::kUpdatePackagePath);
    const signature::Verdict verdict = signature::VerifyOpenFileWithSignatureFile(
        key, package.Get(), signature::SignaturePathFor(path));
    if (verdict == signature::Verdict::kGood) {
        return true;
    }
    RefusePendingPackage(programFolder, std::string(signature::DescribeVerdict(verdict)));
    return false;
}

void RefusePendingPackage(const std::string& programFolder, const std::string& why) {
    const std::string package = programFolder + std::string(contract::kUpdatePackagePath);
    std::error_code ignored;
    std::filesystem::remove(package, ignored);
    std::filesystem::remove(signature::SignaturePathFor(package), ignored);
    signature::ReportUpdateProblem(contract::kLauncherProgram,
                                   "refused the update package " + package + ": " + why +
                                       "; it was deleted and the programs start without it");
}

}  // namespace ovix::launcher
