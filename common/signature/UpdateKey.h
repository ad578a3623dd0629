// The public key that update files must be signed with, and the check of one file against
// its detached signature file. Both the updater (after a download) and the launcher (before
// it installs a package) use this.
//
// Where the key comes from, first that is set:
//   1. the key compiled in (CMake cache variable OVIX_UPDATE_PUBLIC_KEY, empty by default);
//   2. key "publickey" of section "Update" in the suite's settings file ovix.ini.
// A compiled-in key cannot be replaced through the settings file. With neither, no key is
// configured and update files are used unsigned, as they always were. A configured value
// that is not a usable Ed25519 public key (base64 of 32 bytes) rejects every file rather
// than letting unsigned files through.
#pragma once

#include <string>
#include <string_view>

#include "common/signature/SignatureCodec.h"

namespace ovix::signature {

inline constexpr std::string_view kKeySettingsSection = "Update";
inline constexpr std::string_view kKeySettingsKey = "publickey";
// The detached signature of a file is the file's name (or URL) with this appended.
inline constexpr std::string_view kSignatureSuffix = ".sig";
// Signature files are a few dozen bytes; anything much larger is not one.
inline constexpr std::size_t kMaxSignatureFileBytes = 1024;

class CUpdateKey {
public:
    enum class State { kNone, kUsable, kUnusable };

    CUpdateKey() = default;  // no key
    // `text` is base64 of the 32 key bytes; blank means no key. `origin` names where it was
    // found, for messages.
    static CUpdateKey FromText(std::string_view text, std::string origin);

    State GetState() const { return state_; }
    bool Configured() const { return state_ != State::kNone; }
    const PublicKey& Key() const { return key_; }
    const std::string& Origin() const { return origin_; }

private:
    State state_ = State::kNone;
    PublicKey key_{};
    std::string origin_;
};

// The same choice for given values; `settingsFile` may be empty.
CUpdateKey ChooseUpdateKey(std::string_view compiledIn, const std::string& settingsFile);
// The key this installation is configured with.
CUpdateKey ConfiguredUpdateKey();

enum class Verdict {
    kGood,
    kNoSignature,         // no signature file
    kMalformedSignature,  // neither 64 bytes nor base64 text of 64 bytes
    kBadSignature,        // does not verify with the key
    kUnreadableFile,
    kUnusableKey,
};

// One phrase for messages ("the signature does not verify with the configured public key").
std::string_view DescribeVerdict(Verdict verdict);

std::string SignaturePathFor(const std::string& path);

// Checks the file at `path` against the signature file `signaturePath`. The key must be
// configured; kUnusableKey when it is not usable.
Verdict VerifyWithSignatureFile(const CUpdateKey& key, const std::string& path,
                                const std::string& signaturePath);
// The same for the open regular file `fd` (see OpenFileSignature.h).
Verdict VerifyOpenFileWithSignatureFile(const CUpdateKey& key, int fd,
                                        const std::string& signaturePath);

}  // namespace ovix::signature
