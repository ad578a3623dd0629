// Signatures checked over a file that is already open: whoever installs what it checked reads
// the very bytes that were verified, whatever the file's name points to meanwhile.
#pragma once

#include "common/signature/FileSignature.h"

namespace ovix::signature {

// Verifies the whole contents of the open regular file `fd`, read from its start with pread
// (the descriptor's own position is left alone). kUnreadable when a read fails.
FileCheck VerifyOpenFile(const PublicKey& publicKey, int fd, const Signature& signature);

// The size and SHA-512 of the open file's whole contents, read the same way; nothing when a
// read fails.
std::optional<FileDigest> DigestOpenFile(int fd);

}  // namespace ovix::signature
