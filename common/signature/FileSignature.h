// Ed25519 signatures over whole files, computed while the file streams through in fixed-size
// pieces, so a package of any size is signed and checked with bounded memory.
//
// Scheme: Ed25519ph (RFC 8032: the message is hashed with SHA-512 first, empty context), which
// is libsodium's multi-part API crypto_sign_init / crypto_sign_update / crypto_sign_final_*.
// Such a signature is not the plain Ed25519 signature over the same bytes: sign update files
// with ovix-sign, which produces exactly this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/signature/SignatureCodec.h"

namespace ovix::signature {

struct KeyPair {
    PublicKey publicKey{};
    SecretKey secretKey{};
};

// A fresh key pair from the system's random source.
KeyPair GenerateKeyPair();

// The public half of a secret key; nothing when its two halves do not belong together.
std::optional<PublicKey> PublicKeyOf(const SecretKey& secretKey);

// Whether the key is a point that can verify anything (not of small order, canonical).
bool IsUsablePublicKey(const PublicKey& publicKey);

// The secret key in a key file made by "ovix-sign keygen"; nothing, with `error` saying why,
// when the file cannot be read or holds no whole key.
std::optional<SecretKey> ReadSecretKeyFile(const std::string& path, std::string& error);

// The signature of the file's contents; nothing when it cannot be read.
std::optional<Signature> SignFile(const SecretKey& secretKey, const std::string& path);

enum class FileCheck {
    kGood,
    kBad,         // the signature does not belong to these bytes and this key
    kUnreadable,  // not a regular file, or a read failed
};

FileCheck VerifyFile(const PublicKey& publicKey, const std::string& path,
                     const Signature& signature);

// The size and SHA-512 (128 lower-case hex digits) of a regular file's contents; nothing when
// it is not a regular file or cannot be read. Release control files name their files by these.
struct FileDigest {
    std::int64_t size = 0;
    std::string sha512;
};
std::optional<FileDigest> DigestFile(const std::string& path);

// Lower-case hex digits of `count` bytes.
std::string HexOf(const unsigned char* bytes, std::size_t count);

}  // namespace ovix::signature
