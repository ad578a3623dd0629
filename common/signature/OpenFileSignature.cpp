/*
 * Checks an Ed25519ph signature over, or digests, the contents of an already open descriptor,
 * feeding the same libsodium multi-part states as FileSignature.cpp, so the verdict for given
 * bytes matches the path-based functions. Both entry points read through StreamOpenFile from
 * offset zero to end of file.
 */
#include "common/signature/OpenFileSignature.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ovix::signature {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Hands the whole contents of `fd`, from its start, piece by piece to `take`; false when a
// read fails.
template <typename Take>
bool StreamOpenFile(int fd, Take take) {
    static const int ready = sodium_init();  // see InitSodiumOnce in FileSignature.cpp
    (void)ready;
    std::vector<unsigned char> piece(kPieceBytes);
    off_t offset = 0;
    while (true) {
        // pread at an explicit offset leaves the descriptor's own position untouched; an EINTR
        // interruption retries the same offset.
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        // A zero-byte read is end of file; an empty file ends here at once, and its empty contents
        // are what gets signed or hashed.
        if (got == 0) {
            return true;
        }
        take(piece.data(), static_cast<unsigned long long>(got));
        // Advancing by what was actually read keeps short reads correct, so each byte is fed
        // exactly once.
        offset += got;
    }
}

}  // namespace

FileCheck VerifyOpenFile(const PublicKey& publicKey, int fd, const Signature& signature) {
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!StreamOpenFile(fd, [&state](const unsigned char* bytes, unsigned long long count) {
            crypto_sign_update(&state, bytes, count);
        })) {
        return FileCheck::kUnreadable;
    }
    return crypto_sign_final_verify(&state, signature.data(), publicKey.data()) == 0
               ? FileCheck::kGood
               : FileCheck::kBad;
}

std::optional<FileDigest> DigestOpenFile(int fd) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    FileDigest digest;
    if (!StreamOpenFile(fd, [&](const unsigned char* bytes, unsigned long long count) {
            crypto_hash_sha512_update(&state, bytes, count);
            // The size counts the bytes actually read.
            digest.size += static_cast<std::int64_t>(count);
        })) {
        return std::nullopt;
    }
    unsigned char hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, hash);
    digest.sha512 = HexOf(hash, sizeof hash);
    return digest;
}

}  // namespace ovix::signature
