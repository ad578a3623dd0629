#include "launcher/core/PackageSignature.h"

#include <filesystem>

#include "common/MainClientContract.h"
#include "common/signature/UpdateLog.h"

namespace ovix::launcher {

bool AcceptPendingPackage(const std::string& programFolder, const signature::CUpdateKey& key) {
    if (!key.Configured()) {
        return true;
    }
    const std::string package = programFolder + std::string(contract::kUpdatePackagePath);
    const std::string signaturePath = signature::SignaturePathFor(package);
    const signature::Verdict verdict =
        signature::VerifyWithSignatureFile(key, package, signaturePath);
    if (verdict == signature::Verdict::kGood) {
        return true;
    }
    std::error_code ignored;
    std::filesystem::remove(package, ignored);
    std::filesystem::remove(signaturePath, ignored);
    signature::ReportUpdateProblem(contract::kLauncherProgram,
                                   "refused the update package " + package + ": " +
                                       std::string(signature::DescribeVerdict(verdict)) +
                                       "; it was deleted and the programs start without it");
    return false;
}

}  // namespace ovix::launcher
