// Ed25519 keys and signatures as bytes and as text. Keys travel as base64 text (a CMake cache
// value, a settings-file value, a key file); a signature file holds either the 64 raw bytes or
// their base64 text.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovix::signature {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;  // seed followed by the public key
inline constexpr std::size_t kSignatureBytes = 64;

using PublicKey = std::array<unsigned char, kPublicKeyBytes>;
using SecretKey = std::array<unsigned char, kSecretKeyBytes>;
using Signature = std::array<unsigned char, kSignatureBytes>;

// Standard base64 (with or without "=" padding) of exactly N bytes; blanks and line breaks
// around and inside the text are ignored. Nothing for any other text.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
std::optional<SecretKey> ParseSecretKey(std::string_view text);

// The contents of a signature file: exactly 64 bytes are the raw signature; anything else
// must be base64 text of 64 bytes.
std::optional<Signature> ParseSignature(std::string_view contents);

// Standard base64 with padding.
std::string ToBase64(std::span<const unsigned char> bytes);

}  // namespace ovix::signature
