#include "updater/update/SignedDownload.h"

#include <filesystem>

#include "updater/update/UpdatePaths.h"

namespace ovix::updater {

namespace {

namespace fs = std::filesystem;

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The file and the job's temporary file beside it.
void RemoveWithTemporary(const std::string& path) {
    RemoveQuietly(path);
    RemoveQuietly(path + std::string(kTemporarySuffix));
}

}  // namespace

CSignedDownload::CSignedDownload(IUpdateEnvironment& environment, signature::CUpdateKey key)
    : environment_(environment), key_(std::move(key)) {}

std::string CSignedDownload::JobTarget(const std::string& target) const {
    return Enabled() ? target + std::string(kUnverifiedSuffix) : target;
}

JobOutcome CSignedDownload::Fetch(const std::string& url, const std::string& target,
                                  bool keepSignature) {
    rejected_ = false;
    if (!Enabled()) {
        return environment_.RunJob(url, target);
    }
    if (key_.GetState() != signature::CUpdateKey::State::kUsable) {
        return Refuse(url, target, DescribeVerdict(signature::Verdict::kUnusableKey));
    }
    const std::string signaturePath = signature::SignaturePathFor(target);
    const std::string staging = JobTarget(target);
    // What an earlier run left must not pass for this run's answer.
    RemoveWithTemporary(signaturePath);
    RemoveQuietly(staging);

    JobOutcome outcome =
        environment_.RunJob(url + std::string(signature::kSignatureSuffix), signaturePath);
    if (!outcome.started || outcome.diskFull) {
        RemoveWithTemporary(staging);
        return outcome;
    }
    if (outcome.result != 0) {
        return Refuse(url, target, DescribeVerdict(signature::Verdict::kNoSignature));
    }
    outcome = environment_.RunJob(url, staging);
    if (!outcome.started || outcome.diskFull || outcome.result != 0) {
        // Not fetched: nothing to refuse, the procedure treats it as any failed download.
        RemoveWithTemporary(staging);
        RemoveWithTemporary(signaturePath);
        return outcome;
    }
    const signature::Verdict verdict =
        signature::VerifyWithSignatureFile(key_, staging, signaturePath);
    if (verdict != signature::Verdict::kGood) {
        return Refuse(url, target, DescribeVerdict(verdict));
    }
    std::error_code ec;
    fs::rename(staging, target, ec);
    if (ec) {
        return Refuse(url, target, "it could not be moved into place (" + ec.message() + ")");
    }
    if (!keepSignature) {
        RemoveQuietly(signaturePath);
    }
    return outcome;
}

JobOutcome CSignedDownload::Refuse(const std::string& url, const std::string& target,
                                   std::string_view why) {
    RemoveWithTemporary(JobTarget(target));
    RemoveWithTemporary(signature::SignaturePathFor(target));
    rejected_ = true;
    environment_.ReportUpdateProblem("refused " + url + ": " + std::string(why) +
                                     "; the download was deleted and nothing was installed");
    JobOutcome refused;
    refused.started = true;
    refused.result = 3;
    return refused;
}

}  // namespace ovix::updater
