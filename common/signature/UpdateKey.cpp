/*
 * Decides which Ed25519 public key update files must be signed with, and checks a file against its
 * detached signature file. ChooseUpdateKey prefers non-blank compiled-in text and otherwise reads
 * the settings file. FromText turns either into a CUpdateKey whose state is none, usable or
 * unusable, and keeps its origin for messages. VerifyWith runs a fixed order (key, signature file,
 * parsing, then the byte check handed in by the path or descriptor variant), so the first failing
 * step names the verdict.
 */
#include "common/signature/UpdateKey.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/signature/FileSignature.h"
#include "common/signature/OpenFileSignature.h"
#include "platform/sys/ProfileFile.h"
#include "platform/sys/SettingsFolder.h"

#ifndef OVIX_UPDATE_PUBLIC_KEY
// Without a definition at build time the compiled-in key is blank, so the settings file decides.
#define OVIX_UPDATE_PUBLIC_KEY ""
#endif

namespace ovix::signature {

namespace {

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The signature file's bytes, unless it is missing, not a regular file, or too large to be
// one (it came from the network).
std::optional<std::string> ReadSignatureFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    // An oversized file, or one whose size cannot be found, is never read into memory. The 1025
    // zero bytes returned instead are not 64 bytes long and contain zeros, which ParseSignature
    // rejects, so the verdict is kMalformedSignature rather than kNoSignature.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxSignatureFileBytes) {
        return std::string(kMaxSignatureFileBytes + 1, '\0');  // malformed for certain
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

CUpdateKey CUpdateKey::FromText(std::string_view text, std::string origin) {
    CUpdateKey key;
    // Blank text, the empty string included, leaves the default: state kNone and no origin.
    if (IsBlank(text)) {
        return key;
    }
    key.origin_ = std::move(origin);
    const auto parsed = ParsePublicKey(text);
    // Base64 of 32 bytes that is not a usable point still counts as configured, as kUnusable, so
    // every file is refused instead of passed unsigned.
    if (parsed && IsUsablePublicKey(*parsed)) {
        key.state_ = State::kUsable;
        key.key_ = *parsed;
    } else {
        key.state_ = State::kUnusable;
    }
    return key;
}

CUpdateKey ChooseUpdateKey(std::string_view compiledIn, const std::string& settingsFile) {
    // A non-blank compiled-in value wins even when it is unusable; the settings file is then never
    // read.
    if (!IsBlank(compiledIn)) {
        return CUpdateKey::FromText(compiledIn, "the key compiled in");
    }
    if (settingsFile.empty()) {
        return {};
    }
    const std::string fromFile =
        platform::GetProfileString(settingsFile, kKeySettingsSection, kKeySettingsKey, "");
    // The origin reads as the settings file's path followed by "[Update] publickey".
    return CUpdateKey::FromText(fromFile, settingsFile + " [" + std::string(kKeySettingsSection) +
                                              "] " + std::string(kKeySettingsKey));
}

CUpdateKey ConfiguredUpdateKey() {
    const std::string folder = platform::SettingsFolder();
    // Without a settings folder, only the compiled-in key can be configured.
    const std::string settingsFile =
        folder.empty() ? std::string() : folder + "/" + platform::kSuiteSettingsFile;
    return ChooseUpdateKey(OVIX_UPDATE_PUBLIC_KEY, settingsFile);
}

std::string_view DescribeVerdict(Verdict verdict) {
    switch (verdict) {
        case Verdict::kGood:
            return "the signature verifies";
        case Verdict::kNoSignature:
            return "there is no signature";
        case Verdict::kMalformedSignature:
            return "the signature is malformed (neither 64 bytes nor base64 text of 64 bytes)";
        case Verdict::kBadSignature:
            return "the signature does not verify with the configured public key";
        case Verdict::kUnreadableFile:
            return "the file cannot be read";
        case Verdict::kUnusableKey:
            return "the configured public key is not a usable Ed25519 key (base64 of 32 bytes)";
    }
    return "unknown";
}

std::string SignaturePathFor(const std::string& path) {
    return path + std::string(kSignatureSuffix);
}

namespace {

// The signature file's verdict, with `check` verifying the file's bytes.
template <typename Check>
Verdict VerifyWith(const CUpdateKey& key, const std::string& signaturePath, Check check) {
    // kNone lands here too, so a key that is not configured also yields kUnusableKey.
    if (key.GetState() != CUpdateKey::State::kUsable) {
        return Verdict::kUnusableKey;
    }
    const auto contents = ReadSignatureFile(signaturePath);
    if (!contents) {
        return Verdict::kNoSignature;
    }
    const auto signature = ParseSignature(*contents);
    if (!signature) {
        return Verdict::kMalformedSignature;
    }
    switch (check(key.Key(), *signature)) {
        case FileCheck::kGood:
            return Verdict::kGood;
        case FileCheck::kBad:
            return Verdict::kBadSignature;
        // A read failure of the checked file falls through to kUnreadableFile.
        case FileCheck::kUnreadable:
            break;
    }
    return Verdict::kUnreadableFile;
}

}  // namespace

Verdict VerifyWithSignatureFile(const CUpdateKey& key, const std::string& path,
                                const std::string& signaturePath) {
    return VerifyWith(key, signaturePath,
                      [&path](const PublicKey& publicKey, const Signature& signature) {
                          return VerifyFile(publicKey, path, signature);
                      });
}

Verdict VerifyOpenFileWithSignatureFile(const CUpdateKey& key, int fd,
                                        const std::string& signaturePath) {
    return VerifyWith(key, signaturePath,
                      [fd](const PublicKey& publicKey, const Signature& signature) {
                          return VerifyOpenFile(publicKey, fd, signature);
                      });
}

}  // namespace ovix::signature
