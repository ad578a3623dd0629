// Fetches the files of an update run: the server's control file, the package and the new
// launcher program.
//
// Without a configured key a file's job goes straight to its place, as it always did. With a
// key, the file's detached signature (its URL + ".sig", at most 1 KiB) is fetched first,
// through the same jobs, into the target's name + ".sig"; then the file goes into a staging
// file beside the target (target + ".unverified"), no larger than the signed control file
// announces, and only when the signature verifies, the size and SHA-512 are the announced
// ones and a program is a program for this system is that renamed onto the target. Anything
// else deletes what was fetched, leaves the target as it was, and reports one line through
// the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/signature/FileSignature.h"
#include "common/signature/UpdateKey.h"
#include "updater/update/UpdateEnvironment.h"

namespace ovix::updater {

inline constexpr std::string_view kUnverifiedSuffix = ".unverified";

// What a file must be, with a key, beyond its signature.
struct FileExpectation {
    std::int64_t sizeLimit = 0;                   // 0: any size (the digest's size when it is set)
    std::optional<signature::FileDigest> digest;  // as the signed control file names it
    bool nativeProgram = false;                   // must be an executable for this system
    bool quietWithoutSignature = false;           // a signature not fetched is no refusal
};

class CSignedDownload {
public:
    CSignedDownload(IUpdateEnvironment& environment, signature::CUpdateKey key);

    bool Enabled() const { return key_.Configured(); }

    // The file the job for `target` writes (its temporary file is this + ".down").
    std::string JobTarget(const std::string& target) const;

    // Fetches `url` to `target` as described above. A refused file gives a started job with
    // result 3. `keepSignature` leaves the verified signature beside the target, for a later
    // check by the launcher.
    JobOutcome Fetch(const std::string& url, const std::string& target, bool keepSignature,
                     const FileExpectation& expected = {});

    // Deletes what an earlier Fetch of `target` left and reports `url` as refused for `why`.
    JobOutcome Refuse(const std::string& url, const std::string& target, std::string_view why);

    // Whether the last Fetch refused its file.
    bool Rejected() const { return rejected_; }

private:
    IUpdateEnvironment& environment_;
    signature::CUpdateKey key_;
    bool rejected_ = false;
};

}  // namespace ovix::updater
