#include "common/signature/SignatureCodec.h"

#include <sodium.h>

#include <algorithm>

namespace ovix::signature {

namespace {

constexpr const char* kIgnoredInBase64 = " \t\r\n";

// Decodes `text` into exactly `out.size()` bytes, with or without padding.
bool DecodeExactly(std::string_view text, std::span<unsigned char> out) {
    // libsodium looks each character up in the ignored ones with strchr, which finds a zero
    // byte too (the list's terminator): zero bytes would pass as blanks.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    for (const int variant :
         {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
        size_t length = 0;
        const char* end = nullptr;
        // One byte of room more than wanted, so that longer texts fail as too long.
        std::array<unsigned char, kSecretKeyBytes + 1> buffer{};
        if (out.size() >= buffer.size()) {
            return false;
        }
        if (sodium_base642bin(buffer.data(), out.size() + 1, text.data(), text.size(),
                              kIgnoredInBase64, &length, &end, variant) == 0 &&
            end == text.data() + text.size() && length == out.size()) {
            std::copy_n(buffer.begin(), out.size(), out.begin());
            return true;
        }
    }
    return false;
}

template <typename Bytes>
std::optional<Bytes> Decode(std::string_view text) {
    Bytes bytes{};
    if (!DecodeExactly(text, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    return Decode<PublicKey>(text);
}

std::optional<SecretKey> ParseSecretKey(std::string_view text) {
    return Decode<SecretKey>(text);
}

std::optional<Signature> ParseSignature(std::string_view contents) {
    if (contents.size() == kSignatureBytes) {
        Signature signature{};
        std::copy(contents.begin(), contents.end(), signature.begin());
        return signature;
    }
    return Decode<Signature>(contents);
}

std::string ToBase64(std::span<const unsigned char> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating zero
    return text;
}

}  // namespace ovix::signature
