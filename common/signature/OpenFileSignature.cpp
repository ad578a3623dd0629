#include "common/signature/OpenFileSignature.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ovix::signature {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

FileCheck VerifyOpenFile(const PublicKey& publicKey, int fd, const Signature& signature) {
    static const int ready = sodium_init();  // see InitSodiumOnce in FileSignature.cpp
    (void)ready;
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::vector<unsigned char> piece(kPieceBytes);
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return FileCheck::kUnreadable;
        }
        if (got == 0) {
            break;
        }
        crypto_sign_update(&state, piece.data(), static_cast<unsigned long long>(got));
        offset += got;
    }
    return crypto_sign_final_verify(&state, signature.data(), publicKey.data()) == 0
               ? FileCheck::kGood
               : FileCheck::kBad;
}

}  // namespace ovix::signature
