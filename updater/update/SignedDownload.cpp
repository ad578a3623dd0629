/*
 * Downloads a file only if its detached signature checks out, through the environment's jobs. When
 * signing is off, one plain job fetches straight to the target. Otherwise the signature is fetched
 * with a small size cap, and the file goes to a staging name. It is verified against the key, and
 * against the control file's digest and program kind when asked, and only then renamed onto the
 * target. A job that fails to run passes its outcome through after cleanup. A failed check goes
 * through Refuse, which deletes both downloads, sets rejected_ and reports why.
 */
#include "updater/update/SignedDownload.h"

#include <filesystem>

#include "platform/sys/ExecutableKind.h"
#include "updater/update/UpdatePaths.h"

namespace ovix::updater {

namespace {

namespace fs = std::filesystem;

// Best effort: a missing file or any other removal error is ignored, and nothing throws.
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

// While signing is on, jobs write to a separate staging name, so an unchecked file never sits
// under the target's name.
std::string CSignedDownload::JobTarget(const std::string& target) const {
    return Enabled() ? target + std::string(kUnverifiedSuffix) : target;
}

JobOutcome CSignedDownload::Fetch(const std::string& url, const std::string& target,
                                  bool keepSignature, const FileExpectation& expected) {
    // Reset on every call so that rejected_ describes only this fetch.
    rejected_ = false;
    if (!Enabled()) {
        return environment_.RunJob(url, target, 0);
    }
    if (key_.GetState() != signature::CUpdateKey::State::kUsable) {
        return Refuse(url, target, DescribeVerdict(signature::Verdict::kUnusableKey));
    }
    const std::string signaturePath = signature::SignaturePathFor(target);
    const std::string staging = JobTarget(target);
    // What an earlier run left must not pass for this run's answer.
    RemoveWithTemporary(signaturePath);
    RemoveQuietly(staging);

    // A signature is a few dozen bytes: anything announcing more is refused unread, before
    // the disk-space check could take it for a file that does not fit.
    JobOutcome outcome =
        environment_.RunJob(url + std::string(signature::kSignatureSuffix), signaturePath,
                            static_cast<std::int64_t>(signature::kMaxSignatureFileBytes));
    if (outcome.tooLarge) {
        return Refuse(url, target,
                      "its signature is larger than " +
                          std::to_string(signature::kMaxSignatureFileBytes) + " bytes");
    }
    // A signature job that never started, filled the disk or stalled is a transport failure, not a
    // refusal: both files are removed and the job's own outcome is returned.
    if (!outcome.started || outcome.diskFull || outcome.stalled) {
        RemoveWithTemporary(staging);
        RemoveWithTemporary(signaturePath);
        return outcome;
    }
    if (outcome.result != 0) {
        // A missing signature may be tolerated: the outcome is returned unreported and the file
        // itself is never fetched.
        if (expected.quietWithoutSignature) {
            RemoveWithTemporary(signaturePath);
            return outcome;
        }
        return Refuse(url, target, DescribeVerdict(signature::Verdict::kNoSignature));
    }
    // With a digest, the exact announced size becomes the job's cap, so one extra byte makes the
    // job report tooLarge; otherwise expected.sizeLimit applies, where 0 means any size.
    const std::int64_t sizeLimit = expected.digest ? expected.digest->size : expected.sizeLimit;
    if (expected.digest && sizeLimit == 0) {
        // A job takes 0 for "any size"; an empty file is never a release file.
        return Refuse(url, target, "the signed control file announces it as empty");
    }
    outcome = environment_.RunJob(url, staging, sizeLimit);
    if (outcome.tooLarge) {
        return Refuse(url, target,
                      "it is larger than the " + std::to_string(sizeLimit) +
                          " bytes the control file announces");
    }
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
    if (expected.digest) {
        const auto digest = signature::DigestFile(staging);
        // A digest that cannot be computed refuses just as a mismatch in size or hash does.
        if (!digest || digest->size != expected.digest->size ||
            digest->sha512 != expected.digest->sha512) {
            return Refuse(url, target,
                          "its size or SHA-512 differs from what the signed control file names");
        }
    }
    if (expected.nativeProgram && !platform::IsNativeExecutable(staging)) {
        return Refuse(url, target, "it is not a program for this system");
    }
    std::error_code ec;
    // The rename happens only after every check has passed; if it fails, Refuse deletes the staged
    // file.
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
    // JobTarget gives the staging name here, so only downloads are deleted and an existing target
    // stays untouched.
    RemoveWithTemporary(JobTarget(target));
    RemoveWithTemporary(signature::SignaturePathFor(target));
    rejected_ = true;
    environment_.ReportUpdateProblem("refused " + url + ": " + std::string(why) +
                                     "; the download was deleted and nothing was installed");
    JobOutcome refused;
    refused.started = true;
    // A refusal looks like a started job with a nonzero result; callers tell it apart from other
    // failures through rejected_.
    refused.result = 3;
    return refused;
}

}  // namespace ovix::updater
