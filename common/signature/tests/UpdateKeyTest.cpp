// Where the update key comes from, the verdict on a file and its signature file, and the
// line that tells about a refused file.
#include "common/signature/UpdateKey.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/signature/FileSignature.h"
#include "common/signature/UpdateLog.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::signature {
namespace {

using updater::testing::CTempFolder;
using updater::testing::ReadFile;
using updater::testing::WriteFile;

using State = CUpdateKey::State;

// The settings file is removed before each case, so a case with empty file contents runs with no
// file at all and never sees the previous case's file. The cases expect the compiled-in text to
// win over the file and names to match whatever their letter case, with spaces allowed around "=".
// A key in another section or an empty value counts as kNone, while text that does not give a
// usable key counts as kUnusable.
TEST(UpdateKeyTest, CompiledKeyWinsOverTheSettingsFile) {
    CTempFolder folder;
    const std::string settings = folder.Path() + "/ovix.ini";
    const KeyPair compiled = GenerateKeyPair();
    const KeyPair inFile = GenerateKeyPair();
    const std::string compiledText = ToBase64(compiled.publicKey);
    const std::string fileText = ToBase64(inFile.publicKey);
    // These keys are built byte by byte rather than generated, so the refused cases always see the
    // same bytes; `identity` differs from `zeros` only in its first byte.
    const PublicKey zeros{};
    PublicKey identity{};
    identity[0] = 1;

    struct Case {
        const char* what;
        std::string compiled;
        std::string file;  // the settings file's contents; empty: no file
        State state;
        // Null means the case checks the state alone, because no key value is expected.
        const PublicKey* key;
    } cases[] = {
        {"nothing set", "", "", State::kNone, nullptr},
        {"an empty value", "", "[Update]\nurl=http://x\npublickey=\n", State::kNone, nullptr},
        {"from the file", "", "[Update]\npublickey=" + fileText + "\n", State::kUsable,
         &inFile.publicKey},
        {"other letter case in the file", "", "[update]\nPublicKey = " + fileText + "\n",
         State::kUsable, &inFile.publicKey},
        {"compiled in only", compiledText, "", State::kUsable, &compiled.publicKey},
        {"compiled in and in the file", compiledText, "[Update]\npublickey=" + fileText + "\n",
         State::kUsable, &compiled.publicKey},
        {"another section", "", "[Other]\npublickey=" + fileText + "\n", State::kNone, nullptr},
        {"not base64", "", "[Update]\npublickey=not a key\n", State::kUnusable, nullptr},
        {"31 bytes", "", "[Update]\npublickey=" + ToBase64(std::span(zeros).first(31)) + "\n",
         State::kUnusable, nullptr},
        {"a point of small order", "", "[Update]\npublickey=" + ToBase64(identity) + "\n",
         State::kUnusable, nullptr},
        {"all zero bytes", "", "[Update]\npublickey=" + ToBase64(zeros) + "\n", State::kUnusable,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(settings);
        if (!c.file.empty()) {
            WriteFile(settings, c.file);
        }
        // The compiled-in text is passed as a string, so an empty string stands for no compiled
        // key.
        const CUpdateKey key = ChooseUpdateKey(c.compiled, settings);
        EXPECT_EQ(key.GetState(), c.state);
        if (c.key != nullptr) {
            EXPECT_EQ(key.Key(), *c.key);
        }
    }
    // An empty settings path with no compiled key gives kNone rather than kUnusable.
    EXPECT_EQ(ChooseUpdateKey("", "").GetState(), State::kNone) << "no settings folder";
}

TEST(UpdateKeyTest, VerdictOnAFileAndItsSignatureFile) {
    CTempFolder folder;
    const KeyPair pair = GenerateKeyPair();
    const std::string file = folder.Path() + "/update.ovix";
    const std::string other = folder.Path() + "/Ovix";
    // One signature path, derived from the package path, serves every case below.
    const std::string sigFile = SignaturePathFor(file);
    WriteFile(file, "package bytes");
    WriteFile(other, "launcher bytes");
    // SignFile's result is dereferenced directly, so the test depends on signing succeeding.
    const Signature good = *SignFile(pair.secretKey, file);
    const std::string goodText = ToBase64(good);
    const CUpdateKey key = CUpdateKey::FromText(ToBase64(pair.publicKey), "test");
    const CUpdateKey otherKey = CUpdateKey::FromText(ToBase64(GenerateKeyPair().publicKey), "t");
    // This key text is expected to give an unusable key, and the last case checks that this is
    // reported before the signature is compared.
    const CUpdateKey unusable = CUpdateKey::FromText("AAAA", "test");

    struct Case {
        const char* what;
        const char* signature;  // nullptr: no signature file
        std::string contents;
        const CUpdateKey* key;
        Verdict verdict;
    } cases[] = {
        {"base64 signature", "", goodText + "\n", &key, Verdict::kGood},
        {"raw signature", "", std::string(good.begin(), good.end()), &key, Verdict::kGood},
        {"no signature file", nullptr, "", &key, Verdict::kNoSignature},
        {"truncated", "", goodText.substr(0, 50), &key, Verdict::kMalformedSignature},
        {"far too large", "", std::string(4096, 'A'), &key, Verdict::kMalformedSignature},
        {"empty", "", "", &key, Verdict::kMalformedSignature},
        {"another file's", "", ToBase64(*SignFile(pair.secretKey, other)), &key,
         Verdict::kBadSignature},
        {"another key", "", goodText, &otherKey, Verdict::kBadSignature},
        {"an unusable key", "", goodText, &unusable, Verdict::kUnusableKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first keeps the nullptr case from seeing the previous case's file.
        std::filesystem::remove(sigFile);
        if (c.signature != nullptr) {
            WriteFile(sigFile, c.contents);
        }
        EXPECT_EQ(VerifyWithSignatureFile(*c.key, file, sigFile), c.verdict);
    }

    std::filesystem::remove(sigFile);
    // A folder at the signature path counts as no signature rather than as a malformed one.
    std::filesystem::create_directory(sigFile);
    EXPECT_EQ(VerifyWithSignatureFile(key, file, sigFile), Verdict::kNoSignature) << "a folder";
    // The signed file is missing and so is this signature file, and the absence of the signature
    // is what gets reported.
    EXPECT_EQ(VerifyWithSignatureFile(key, folder.Path() + "/missing", SignaturePathFor(other)),
              Verdict::kNoSignature);
    // With a signature file present but the signed file removed, the verdict becomes
    // kUnreadableFile.
    WriteFile(SignaturePathFor(other), goodText);
    std::filesystem::remove(other);
    EXPECT_EQ(VerifyWithSignatureFile(key, other, SignaturePathFor(other)),
              Verdict::kUnreadableFile);
}

TEST(UpdateLogTest, ALineOnStandardErrorAndInTheLog) {
    CTempFolder folder;
    ::testing::internal::CaptureStderr();
    // Each call writes "name: message" plus a newline to standard error and adds a timestamped
    // line to update.log in the given folder.
    ReportUpdateProblem("Pullpatch", "refused http://x/patch/v1.ovix: the reason", folder.Path());
    ReportUpdateProblem("Ovix", "second line", folder.Path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Pullpatch: refused http://x/patch/v1.ovix: the reason\nOvix: second line\n");
    const std::string log = ReadFile(folder.Path() + "/update.log");
    // "YYYY-MM-DD HH:MM:SS Pullpatch: ..." then the second line.
    ASSERT_GT(log.size(), 20u);
    // The timestamp "YYYY-MM-DD HH:MM:SS" takes 19 characters, so the separating space sits at
    // offset 19, and the 48 characters from there end at "the ".
    EXPECT_EQ(log.substr(19, 48), " Pullpatch: refused http://x/patch/v1.ovix: the ");
    // When the first newline is not the last character, the log holds at least two lines.
    EXPECT_NE(log.find("\n"), log.size() - 1) << "two lines";
    // " Ovix: second line" plus its newline is exactly 19 characters, so this checks the whole
    // tail of the second line.
    EXPECT_EQ(log.substr(log.size() - 19), " Ovix: second line\n");
}

}  // namespace
}  // namespace ovix::signature
