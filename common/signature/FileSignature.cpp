#include "common/signature/FileSignature.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace ovix::signature {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

void InitSodiumOnce() {
    // sodium_init may be called from several threads and more than once; only a failure to
    // find a random source makes it fail, and then key generation below aborts in libsodium.
    static const int ready = sodium_init();
    (void)ready;
}

// Feeds the whole file, piece by piece, to `take`; false when it is not a regular file or a
// read fails.
template <typename Take>
bool StreamFile(const std::string& path, Take take) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::vector<char> piece(kPieceBytes);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = file.gcount();
        if (got > 0) {
            take(reinterpret_cast<const unsigned char*>(piece.data()),
                 static_cast<unsigned long long>(got));
        }
    }
    return file.eof() && !file.bad();
}

// Feeds the whole file into the multi-part state. Only regular files are read: a named pipe
// placed where a package is expected would otherwise block the reader for good.
bool HashFile(const std::string& path, crypto_sign_state& state) {
    return StreamFile(path, [&state](const unsigned char* bytes, unsigned long long count) {
        crypto_sign_update(&state, bytes, count);
    });
}

}  // namespace

KeyPair GenerateKeyPair() {
    InitSodiumOnce();
    KeyPair pair;
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

std::optional<PublicKey> PublicKeyOf(const SecretKey& secretKey) {
    InitSodiumOnce();
    PublicKey fromSeed{};
    SecretKey again{};
    // The secret key is the seed followed by the public key; derive the public key from the
    // seed and make sure the stored half agrees.
    crypto_sign_seed_keypair(fromSeed.data(), again.data(), secretKey.data());
    if (sodium_memcmp(again.data(), secretKey.data(), secretKey.size()) != 0) {
        sodium_memzero(again.data(), again.size());
        return std::nullopt;
    }
    sodium_memzero(again.data(), again.size());
    return fromSeed;
}

bool IsUsablePublicKey(const PublicKey& publicKey) {
    InitSodiumOnce();
    return crypto_core_ed25519_is_valid_point(publicKey.data()) == 1;
}

std::optional<SecretKey> ReadSecretKeyFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    auto key = ParseSecretKey(text);
    if (!key || !PublicKeyOf(*key)) {
        error = path + " holds no secret key made by ovix-sign keygen";
        return std::nullopt;
    }
    return key;
}

std::optional<Signature> SignFile(const SecretKey& secretKey, const std::string& path) {
    InitSodiumOnce();
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!HashFile(path, state)) {
        return std::nullopt;
    }
    Signature signature{};
    crypto_sign_final_create(&state, signature.data(), nullptr, secretKey.data());
    return signature;
}

FileCheck VerifyFile(const PublicKey& publicKey, const std::string& path,
                     const Signature& signature) {
    InitSodiumOnce();
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!HashFile(path, state)) {
        return FileCheck::kUnreadable;
    }
    return crypto_sign_final_verify(&state, signature.data(), publicKey.data()) == 0
               ? FileCheck::kGood
               : FileCheck::kBad;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
    InitSodiumOnce();
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    FileDigest digest;
    const bool read = StreamFile(path, [&](const unsigned char* bytes, unsigned long long count) {
        crypto_hash_sha512_update(&state, bytes, count);
        digest.size += static_cast<std::int64_t>(count);
    });
    if (!read) {
        return std::nullopt;
    }
    unsigned char hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, hash);
    digest.sha512 = HexOf(hash, sizeof hash);
    return digest;
}

std::string HexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

}  // namespace ovix::signature
