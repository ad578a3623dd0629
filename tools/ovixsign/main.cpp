// ovix-sign: the operator's tool for signed updates. It makes the key pair of a deployment
// and signs the files an update server offers, in the scheme the updater and the launcher
// check (Ed25519ph over the whole file, streamed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/signature/FileSignature.h"
#include "common/signature/UpdateKey.h"
#include "platform/sys/ReplaceFile.h"

namespace {

namespace sig = ovix::signature;

// Exit status is 0 on success, 2 for a malformed command line, and 1 for a failed operation or a
// signature that does not verify.
constexpr int kUsageError = 2;
constexpr int kFailed = 1;

constexpr const char* kUsage =
    "usage:\n"
    "  ovix-sign keygen SECRET_KEY_FILE\n"
    "      makes a new key pair, writes the secret key (mode 0600; an existing file is kept)\n"
    "      and prints the public key for OVIX_UPDATE_PUBLIC_KEY or ovix.ini [Update] publickey\n"
    "  ovix-sign public SECRET_KEY_FILE\n"
    "      prints the public key of a secret key\n"
    "  ovix-sign sign [--raw] SECRET_KEY_FILE FILE...\n"
    "      writes FILE.sig beside each FILE: base64 text, or the 64 raw bytes with --raw\n"
    "  ovix-sign verify PUBLIC_KEY FILE [SIGNATURE_FILE]\n"
    "      checks FILE against SIGNATURE_FILE (default FILE.sig); exit code 0 when it verifies\n";

// The problem and the full usage text both go to stderr, unlike help, which prints to stdout.
int Usage(const char* problem) {
    std::fprintf(stderr, "ovix-sign: %s\n%s", problem, kUsage);
    return kUsageError;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "ovix-sign: %s\n", text.c_str());
    return kFailed;
}

int KeyGen(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link at the path counts as existing
    // and is kept. When the status cannot be read, the path is treated as absent and the write
    // decides.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return Fail(path + " exists; it is kept (remove it first to make a new key)");
    }
    const sig::KeyPair pair = sig::GenerateKeyPair();
    // The file is written with mode 0600 in the same base64-plus-newline form that
    // ReadSecretKeyFile reads. The public key is printed only after that write succeeds.
    if (!ovix::platform::ReplaceFileContents(path, sig::ToBase64(pair.secretKey) + "\n", 0600)) {
        return Fail("cannot write " + path);
    }
    std::printf("%s\n", sig::ToBase64(pair.publicKey).c_str());
    return 0;
}

int Public(const std::string& path) {
    std::string error;
    const auto secret = sig::ReadSecretKeyFile(path, error);
    if (!secret) {
        return Fail(error);
    }
    std::printf("%s\n", sig::ToBase64(*sig::PublicKeyOf(*secret)).c_str());
    return 0;
}

// --raw is recognised only as the first argument. After it come the key file and at least one
// file, so {"--raw", "k"} gives next = 1, and 2 < 3 leads to the usage error.
int Sign(const std::vector<std::string>& args) {
    bool raw = false;
    std::size_t next = 0;
    if (next < args.size() && args[next] == "--raw") {
        raw = true;
        ++next;
    }
    if (args.size() < next + 2) {
        return Usage("sign needs a secret key file and at least one file");
    }
    std::string error;
    const auto secret = sig::ReadSecretKeyFile(args[next], error);
    if (!secret) {
        return Fail(error);
    }
    // Signing stops at the first file that fails; signature files already written for earlier
    // files remain.
    for (++next; next < args.size(); ++next) {
        const std::string& file = args[next];
        const auto signature = sig::SignFile(*secret, file);
        if (!signature) {
            return Fail("cannot read " + file);
        }
        // Raw mode writes the signature bytes as they are; otherwise it writes base64 text ending
        // in a newline.
        const std::string contents = raw ? std::string(signature->begin(), signature->end())
                                         : sig::ToBase64(*signature) + "\n";
        const std::string signatureFile = sig::SignaturePathFor(file);
        if (!ovix::platform::ReplaceFileContents(signatureFile, contents, 0644)) {
            return Fail("cannot write " + signatureFile);
        }
        std::printf("%s\n", signatureFile.c_str());
    }
    return 0;
}

int Verify(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 3) {
        return Usage("verify needs a public key, a file and optionally its signature file");
    }
    const sig::CUpdateKey key = sig::CUpdateKey::FromText(args[0], "the command line");
    if (key.GetState() != sig::CUpdateKey::State::kUsable) {
        return Usage("the public key is not base64 text of a usable Ed25519 key");
    }
    // A third argument overrides the signature path that SignaturePathFor derives from the file.
    const std::string signatureFile = args.size() == 3 ? args[2] : sig::SignaturePathFor(args[1]);
    const sig::Verdict verdict = sig::VerifyWithSignatureFile(key, args[1], signatureFile);
    std::printf("%s: %.*s\n", args[1].c_str(),
                static_cast<int>(sig::DescribeVerdict(verdict).size()),
                sig::DescribeVerdict(verdict).data());
    // The verdict text is printed in every case, but only kGood gives exit status 0.
    return verdict == sig::Verdict::kGood ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage("no command");
    }
    const std::string_view command = argv[1];
    // args leaves out the program name and the command, so each handler counts only its own
    // operands.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "keygen" || command == "public") {
        if (args.size() != 1) {
            return Usage("one secret key file is needed");
        }
        return command == "keygen" ? KeyGen(args[0]) : Public(args[0]);
    }
    if (command == "sign") {
        return Sign(args);
    }
    if (command == "verify") {
        return Verify(args);
    }
    // Help is the one path that prints usage to stdout and exits with 0.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage("unknown command");
}
