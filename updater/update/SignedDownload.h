// Fetches the files an update installs: the package and the new launcher program.
//
// Without a configured key a file's job goes straight to its place, as it always did. With a
// key, the file's detached signature (its URL + ".sig") is fetched first, through the same
// jobs, into the target's name + ".sig"; then the file goes into a staging file beside the
// target (target + ".unverified"), and only when the signature verifies is that renamed onto
// the target. Anything else deletes what was fetched, leaves the target as it was, and
// reports one line through the environment.
#pragma once

#include <string>

#include "common/signature/UpdateKey.h"
#include "updater/update/UpdateEnvironment.h"

namespace ovix::updater {

inline constexpr std::string_view kUnverifiedSuffix = ".unverified";

class CSignedDownload {
public:
    CSignedDownload(IUpdateEnvironment& environment, signature::CUpdateKey key);

    bool Enabled() const { return key_.Configured(); }

    // The file the job for `target` writes (its temporary file is this + ".down").
    std::string JobTarget(const std::string& target) const;

    // Fetches `url` to `target` as described above. A refused file gives a started job with
    // result 3. `keepSignature` leaves the verified signature beside the target, for a later
    // check by the launcher.
    JobOutcome Fetch(const std::string& url, const std::string& target, bool keepSignature);

    // Whether the last Fetch refused its file for its signature.
    bool Rejected() const { return rejected_; }

private:
    JobOutcome Refuse(const std::string& url, const std::string& target, std::string_view why);

    IUpdateEnvironment& environment_;
    signature::CUpdateKey key_;
    bool rejected_ = false;
};

}  // namespace ovix::updater
