/*
 * Helpers that the update tests share. They provide a temporary folder that removes itself,
 * whole-file reads and writes, a listing that lets two installations be compared, builders for the
 * plain and the release control files, and a minimal ELF program for this machine. NameInRelease
 * and ReleaseControlFile work as a pair: the first digests content into a ReleaseFile, and the
 * second puts such entries into the control file text.
 */
#include "updater/update/tests/TempFolder.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/signature/FileSignature.h"

namespace ovix::updater::testing {

// mkdtemp replaces the XXXXXX in the buffer in place. If it fails, path_ stays empty and Path()
// returns an empty string.
CTempFolder::CTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovix-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

// The error_code overload keeps the destructor from throwing. An empty path is skipped, so a
// folder that failed to be created removes nothing.
CTempFolder::~CTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
        std::filesystem::remove_all(path_, ignored);
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that truncates any existing file. Its failure state is dropped, so
    // a write that fails goes unnoticed.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened inserts no bytes, so it reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::map<std::string, std::string> FolderListing(const std::string& folder) {
    std::map<std::string, std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // The mode is written as a decimal number. Only regular files get the SHA-512 appended,
        // and the digest result is dereferenced without a check.
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) {
            what += " " + signature::DigestFile(entry.path().string())->sha512;
        }
        // The key is the generic (slash-separated) path relative to `folder`.
        listing[entry.path().lexically_relative(folder).generic_string()] = what;
    }
    return listing;
}

// Lines end in CRLF. ControlFile(12, 7) gives patch version "12" and <ovix>7</ovix>.
std::string ControlFile(int patch, int launcher) {
    return "<upcontrol>\r\n  <patch version=\"" + std::to_string(patch) + "\"/>\r\n  <ovix>" +
           std::to_string(launcher) + "</ovix>\r\n</upcontrol>\r\n";
}

std::string ReleaseControlFile(int patch, int launcher,
                               const std::vector<tagreader::ReleaseFile>& files,
                               std::optional<std::int64_t> expires) {
    std::string text = ControlFile(patch, launcher);
    tagreader::ReleaseManifest release;
    release.files = files;
    release.expires = expires;
    // The release element goes just before the closing </upcontrol>, inside the root element.
    text.insert(text.find("</upcontrol>"), tagreader::ReleaseManifestText(release));
    return text;
}

tagreader::ReleaseFile NameInRelease(std::string_view role, const std::string& name,
                                     const std::string& content) {
    // DigestFile works on a path, so the content is written to a scratch folder of its own. If
    // digesting fails, the entry gets size 0 and an empty SHA-512.
    CTempFolder scratch;
    WriteFile(scratch.Path() + "/file", content);
    const auto digest = signature::DigestFile(scratch.Path() + "/file");
    return {std::string(role), name, digest ? digest->size : 0, digest ? digest->sha512 : ""};
}

// Only the 64-byte file header is filled in. Everything outside the ident, type, machine, version
// and header size stays zero, with no program headers. `text` follows directly after the header.
std::string NativeProgram(const std::string& text) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
#if defined(__aarch64__)
    header.e_machine = EM_AARCH64;
#else
    header.e_machine = EM_X86_64;
#endif
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + text;
}

}  // namespace ovix::updater::testing
