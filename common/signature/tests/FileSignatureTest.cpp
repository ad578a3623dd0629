// Signatures over whole files: the published test vector of the scheme, files around the
// read-piece size, every kind of change to a signed file, and what can be read as a signature.
#include "common/signature/FileSignature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "updater/update/tests/TempFolder.h"

namespace ovix::signature {
namespace {

using updater::testing::CTempFolder;
using updater::testing::ReadFile;
using updater::testing::WriteFile;

// Reads 2*N hex digits, two per byte, into N bytes; the text must hold at least that many digits.
template <std::size_t N>
std::array<unsigned char, N> FromHex(std::string_view hex) {
    std::array<unsigned char, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] =
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return bytes;
}

// Deterministic file contents of the given size; for i = 7 the byte is (7*131 + 7/7) & 0xff = 918
// & 0xff = 150.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    }
    return bytes;
}

// RFC 8032, section 7.3, "TEST abc": Ed25519ph with an empty context. Matching it shows that
// the signatures are standard Ed25519ph, which other tools can make and check too.
TEST(FileSignatureTest, MatchesThePublishedEd25519phVector) {
    CTempFolder folder;
    const std::string path = folder.Path() + "/abc";
    WriteFile(path, "abc");
    SecretKey secret{};
    const auto seed =
        FromHex<32>("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
    const auto publicKey =
        FromHex<32>("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
    // The 64-byte secret key is the 32-byte seed followed by the public key; PublicKeyOf confirms
    // that the two halves match before anything is signed.
    std::copy(seed.begin(), seed.end(), secret.begin());
    std::copy(publicKey.begin(), publicKey.end(), secret.begin() + 32);
    ASSERT_EQ(PublicKeyOf(secret), publicKey);

    const auto expected = FromHex<64>(
        "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
        "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406");
    // Ed25519 signatures are deterministic, so signing the same bytes with the same key must give
    // exactly the vector's signature.
    EXPECT_EQ(SignFile(secret, path), expected);
    EXPECT_EQ(VerifyFile(publicKey, path, expected), FileCheck::kGood);
}

TEST(FileSignatureTest, EveryChangeToASignedFileIsCaught) {
    CTempFolder folder;
    const KeyPair pair = GenerateKeyPair();
    const KeyPair other = GenerateKeyPair();
    const std::string path = folder.Path() + "/file";
    // Around the 64 KiB read piece, and empty.
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200001u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string original = Pattern(size);
        WriteFile(path, original);
        const auto signature = SignFile(pair.secretKey, path);
        ASSERT_TRUE(signature);
        EXPECT_EQ(VerifyFile(pair.publicKey, path, *signature), FileCheck::kGood);
        // The same signature checked against a second, unrelated key pair must give kBad rather
        // than kUnreadable.
        EXPECT_EQ(VerifyFile(other.publicKey, path, *signature), FileCheck::kBad);

        std::vector<std::pair<std::string, std::string>> changed = {
            {"one byte more", original + "x"}};
        // An empty file has no last byte to drop and no bits to flip, so only the appended byte
        // applies.
        if (size > 0) {
            changed.push_back({"last byte dropped", original.substr(0, size - 1)});
            // Flips at the first, middle and last byte; for size 1, all three are byte 0.
            for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
                std::string flipped = original;
                flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
                changed.push_back({"bit flipped at " + std::to_string(at), flipped});
            }
        }
        for (const auto& [what, bytes] : changed) {
            SCOPED_TRACE(what);
            WriteFile(path, bytes);
            EXPECT_EQ(VerifyFile(pair.publicKey, path, *signature), FileCheck::kBad);
        }
        // The original bytes are written back so that only the signature differs in this last
        // check.
        Signature damaged = *signature;
        damaged[63] ^= 0x01;
        WriteFile(path, original);
        EXPECT_EQ(VerifyFile(pair.publicKey, path, damaged), FileCheck::kBad);
    }
}

TEST(FileSignatureTest, OnlyRegularFilesAreRead) {
    CTempFolder folder;
    const KeyPair pair = GenerateKeyPair();
    const std::string fifo = folder.Path() + "/fifo";
    // A directory, a named pipe and a missing path must all be refused before any open, since
    // opening the pipe for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A named pipe would block a reader until somebody writes into it.
    for (const std::string& path : {folder.Path(), fifo, folder.Path() + "/missing"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SignFile(pair.secretKey, path));
        EXPECT_EQ(VerifyFile(pair.publicKey, path, Signature{}), FileCheck::kUnreadable);
    }
}

TEST(FileSignatureTest, SecretKeyHalvesMustBelongTogether) {
    const KeyPair pair = GenerateKeyPair();
    EXPECT_EQ(PublicKeyOf(pair.secretKey), pair.publicKey);
    SecretKey mixed = pair.secretKey;
    const KeyPair other = GenerateKeyPair();
    // Keeps this pair's seed but puts another pair's public key in the second half, so the
    // re-derived key no longer matches.
    std::copy(other.publicKey.begin(), other.publicKey.end(), mixed.begin() + 32);
    EXPECT_FALSE(PublicKeyOf(mixed));
}

TEST(SignatureCodecTest, SignatureFileContents) {
    Signature signature{};
    for (std::size_t i = 0; i < signature.size(); ++i) {
        // Values run from 255 down by 3 to 66, with no wrap-around.
        signature[i] = static_cast<unsigned char>(255 - i * 3);
    }
    const std::string raw(signature.begin(), signature.end());
    const std::string text = ToBase64(signature);
    // 64 bytes make 22 base64 groups of 4, so 88 characters; the last two are padding because 64
    // leaves 1 byte over modulo 3.
    ASSERT_EQ(text.size(), 88u);
    std::string unpadded = text;
    while (unpadded.back() == '=') {
        unpadded.pop_back();
    }
    // Breaks the text after 60 characters with CRLF and ends it with LF, blanks that the decoder
    // ignores.
    const std::string wrapped = text.substr(0, 60) + "\r\n" + text.substr(60) + "\n";

    struct Case {
        const char* what;
        std::string contents;
        bool accepted;
    } cases[] = {
        {"raw", raw, true},
        {"base64", text, true},
        {"base64 with a line feed", text + "\n", true},
        {"base64 split over lines", wrapped, true},
        {"base64 without padding", unpadded, true},
        {"raw, one byte short", raw.substr(0, 63), false},
        {"raw, one byte more", raw + "x", false},
        {"base64, truncated", text.substr(0, 80), false},
        {"base64 of 63 bytes", ToBase64(std::span(signature).first(63)), false},
        {"base64 with a stray character", text.substr(0, 40) + "!" + text.substr(40), false},
        {"base64 of the bytes twice", text + text, false},
        {"empty", "", false},
        {"base64 followed by zero bytes", text + std::string(3, '\0'), false},
        {"zero bytes, then base64", std::string(2, '\0') + text, false},
        {"raw followed by a zero byte", raw + std::string(1, '\0'), false},
    };
    // Raw input is taken only at exactly 64 bytes; 63 or 65 raw bytes fall to base64 decoding and
    // fail there, and any zero byte is refused before decoding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = ParseSignature(c.contents);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            EXPECT_EQ(*parsed, signature);
        }
    }
}

}  // namespace
}  // namespace ovix::signature
