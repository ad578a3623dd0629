/*
 * Builds a release's signed patch set and then checks it the way an installation would take it.
 * MakeRelease refuses a non-empty out folder, runs WriteRelease and, when asked,
 * BuildDebianPackage, and empties the out folder again if either fails. WriteRelease checks the
 * options and the new folder. It then packs a full package and a patch package through PackFolder
 * with the same in-package control text, copies the launcher beside them, and signs all three. It
 * writes and signs a server control file that lists each file's role, size and SHA-512 with an
 * expiry, then calls CheckRelease. CheckRelease verifies every signature and digest and, through
 * CheckPackage, every package entry.
 */
#include "tools/ovixpack/Release.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unzip.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/MainClientContract.h"
#include "common/package/EntryName.h"
#include "common/signature/FileSignature.h"
#include "common/signature/UpdateKey.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/DecimalText.h"
#include "common/tagreader/ReleaseManifest.h"
#include "common/tagreader/TagReader.h"
#include "platform/sys/ExecutableKind.h"
#include "platform/sys/ProgramStart.h"
#include "platform/sys/ReplaceFile.h"
#include "tools/ovixpack/PackageWriter.h"

namespace ovix::tools {

namespace {

namespace fs = std::filesystem;

// The file names CheckRelease expects in a patch set folder: the full package, the patch package
// and the server control file.
constexpr const char* kFull = "v1.ovix";
constexpr const char* kPatch = "v2.ovix";
constexpr const char* kControl = "conupdate.cfg";

// Used both as the launcher's file name in a folder and as the relative path kept out of both
// packages and out of the removed list.
std::string Launcher() {
    return contract::ProgramFileName(contract::kLauncherProgram);
}

// Prints the reason and returns false, so callers can end with `return Refuse(...)`; WriteRelease
// also calls it once per problem and ignores the result.
bool Refuse(const std::string& text) {
    std::fprintf(stderr, "ovixpack release: %s\n", text.c_str());
    return false;
}

// An unreadable path gives an empty string, because the stream then yields no characters.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether `relative` differs between the two folders in its bytes or mode (or is new).
bool Changed(const std::string& newFolder, const std::string& previousFolder,
             const std::string& relative) {
    const std::string now = newFolder + "/" + relative;
    const std::string before = previousFolder + "/" + relative;
    struct stat a {};
    struct stat b {};
    // Cheap tests come first and count as changed without hashing: a previous entry that is
    // missing or not a regular file, a missing new file, a size difference, or different
    // permission bits (the low 12 bits, so setuid, setgid and sticky count too). Example: the same
    // bytes at 0644 and at 0755 count as changed.
    if (::lstat(before.c_str(), &b) != 0 || !S_ISREG(b.st_mode) || ::lstat(now.c_str(), &a) != 0 ||
        a.st_size != b.st_size || (a.st_mode & 07777) != (b.st_mode & 07777)) {
        return true;
    }
    // Only equal sizes and equal modes reach hashing; a digest that fails on either side counts as
    // changed, so the file goes into the patch package.
    const auto x = signature::DigestFile(now);
    const auto y = signature::DigestFile(before);
    return !x || !y || x->sha512 != y->sha512;
}

// The control file inside the packages: levels, notices and the files gone since the previous
// release. Launchers that keep their installed launcher version ignore the ovix element;
// older ones record it.
std::string PackageControlText(const ReleaseOptions& options,
                               const std::vector<std::string>& removed) {
    // Starts from the same text that --patch would give PackFolder, then adds the ovix element and
    // the removed list to it.
    std::string text = ControlFileText(options.patchLevel, options.notices[0], options.notices[1],
                                       options.notices[2]);
    // The ovix line goes right after the first line that closes a self-closed element; the +4
    // skips the "/>" and the CRLF.
    const std::size_t afterPatch = text.find("/>\r\n") + 4;
    text.insert(afterPatch, "  <ovix>" + std::to_string(options.launcherVersion) + "</ovix>\r\n");
    // The removed list goes just before the closing root tag, after the notices.
    text.insert(text.rfind("</upcontrol>"), tagreader::RemovedFilesText(removed));
    return text;
}

// What a release carries: regular files and folders only. Anything else (a link, a pipe, a
// device) or a file that cannot be read is refused by name, rather than left out of a
// release that then installs without it.
bool CarriesEverything(const std::string& folder) {
    std::error_code ec;
    bool ok = true;
    // The walk stops at the first iteration or status error, because each one sets `ec` and the
    // loop tests it.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status rather than status, so a link is judged as a link and refused instead of
        // followed.
        const fs::file_status status = it->symlink_status(ec);
        const std::string path = it->path().string();
        if (fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            // `ok` becomes false but the walk goes on, so one run reports every offending name.
            ok = Refuse(path +
                        " is no regular file (a link, pipe or device); a release carries "
                        "regular files and folders only");
            continue;
        }
        // Opening the file is the whole readability test; nothing is read.
        if (!std::ifstream(path, std::ios::binary)) {
            ok = Refuse("cannot read " + path);
        }
    }
    // A walk error refuses the folder even if every entry seen so far was fine.
    if (ec) {
        return Refuse("cannot read " + folder + ": " + ec.message());
    }
    return ok;
}

// The files and folders (ending with "/") of `previous` that `current` no longer has, sorted;
// the launcher program (its own role) and the control file are never named.
std::vector<std::string> RemovedSince(const std::string& previous, const std::string& current) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(previous, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A forward-slash path relative to `previous`; it is compared with the launcher name and
        // written into the control file as it is.
        const std::string relative = it->path().lexically_relative(previous).generic_string();
        const fs::file_status before = it->symlink_status(ec);
        const fs::file_status now = fs::symlink_status(fs::path(current) / relative, ec);
        const bool folder = fs::is_directory(before);
        // An entry is kept only when it still exists as the same kind. A file that became a
        // folder, or the reverse, or a file that became a link, is listed as removed.
        if (relative == Launcher() || package::IsControlFileEntry(relative) ||
            (folder ? fs::is_directory(now) : fs::is_regular_file(now))) {
            continue;
        }
        if (!package::IsSafeRelativePath(relative, folder) ||
            relative.find_first_of("<>") != std::string::npos) {
            continue;  // never installed from a package, so nothing to remove
        }
        removed.push_back(folder ? relative + "/" : relative);
    }
    // Sorting makes the control text the same for the same two folders, whatever order the
    // directory walk returns.
    std::sort(removed.begin(), removed.end());
    return removed;
}

bool SignInto(const signature::SecretKey& key, const std::string& path) {
    const auto signature = signature::SignFile(key, path);
    // The signature is stored as base64 plus a newline in the file that SignaturePathFor derives,
    // with mode 0644; false if either signing or writing fails.
    return signature && platform::ReplaceFileContents(signature::SignaturePathFor(path),
                                                      signature::ToBase64(*signature) + "\n", 0644);
}

std::optional<tagreader::ReleaseFile> Describe(std::string_view role, const std::string& folder,
                                               const std::string& name) {
    // Size and SHA-512 come from one DigestFile pass over the file as it lies in `folder`, the
    // same bytes SignInto then signs.
    const auto digest = signature::DigestFile(folder + "/" + name);
    if (!digest) {
        return std::nullopt;
    }
    return tagreader::ReleaseFile{std::string(role), name, digest->size, digest->sha512};
}

// The entries of one package as the launcher would take them.
void CheckPackage(const std::string& path, int patchLevel, int launcherVersion,
                  std::vector<std::string>& problems) {
    const std::string name = fs::path(path).filename().string();
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        problems.push_back(name + " is no package");
        return;
    }
    int controlFiles = 0;
    int entries = 0;
    std::printf("%s:\n", name.c_str());
    // Entries are visited in archive order; an unreadable header ends the walk after one problem
    // is recorded.
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // One byte is kept back from the buffer, so entryName always ends in a terminator for
        // printing.
        char entryName[4096] = {};
        if (unzGetCurrentFileInfo64(zip, &info, entryName, sizeof entryName - 1, nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            problems.push_back(name + ": an entry cannot be read");
            break;
        }
        ++entries;
        // The whole name, zero bytes included, as the launcher sees it.
        const std::string entry(entryName, std::min<std::size_t>(info.size_filename, 4095));
        // A trailing slash marks a folder entry.
        const bool folder = !entry.empty() && entry.back() == '/';
        const package::EntryTarget target = package::PlaceEntry(entry, folder);
        std::printf("    %10llu  %s\n", static_cast<unsigned long long>(info.uncompressed_size),
                    entry.c_str());
        // Only a folder may map to the root; any other entry that is not placed for installation
        // is reported next.
        if (folder && target.place == package::EntryPlace::kRoot) {
            continue;  // the top-level folder itself
        }
        if (target.place != package::EntryPlace::kInstall) {
            problems.push_back(name + ": the launcher would not install \"" + entry + "\"");
            continue;
        }
        std::string data;
        // Every installable entry is read to its end so that decompression errors surface; only
        // control-file bytes are kept.
        bool intact = unzOpenCurrentFile(zip) == UNZ_OK;
        char block[65536];
        for (int got = 0; intact && (got = unzReadCurrentFile(zip, block, sizeof block)) != 0;) {
            if (got < 0) {
                intact = false;
                break;
            }
            if (!folder && package::IsControlFileEntry(target.relative)) {
                data.append(block, static_cast<std::size_t>(got));
            }
        }
        // In minizip, closing after a full read reports a CRC mismatch, so the close result is
        // part of `intact`.
        intact = unzCloseCurrentFile(zip) == UNZ_OK && intact;
        if (!intact) {
            problems.push_back(name + ": the data of \"" + entry + "\" is damaged");
        }
        if (!folder && package::IsControlFileEntry(target.relative)) {
            ++controlFiles;
            tagreader::CTagReader reader;
            std::string level;
            // The control file must parse, name a patch version and hold an ovix element with
            // matching decimal text. Example: <patch version="13"/> with <ovix>4</ovix> passes
            // only for patch level 13 and launcher version 4.
            const bool read = reader.SetDoc(data, tagreader::kControlRoot) &&
                              reader.FindElem("upcontrol/patch") == 0 &&
                              reader.GetAttrib("version", level) == 0;
            const bool launcher = reader.FindElem("upcontrol/ovix") == 0 &&
                                  tagreader::ParseDecimal(reader.GetData()) == launcherVersion;
            if (!read || tagreader::ParseDecimal(level) != patchLevel || !launcher) {
                problems.push_back(name + ": its control file does not name patch level " +
                                   std::to_string(patchLevel) + " and launcher version " +
                                   std::to_string(launcherVersion));
            }
        }
    }
    unzClose(zip);
    // No control file and several control files are both reported, with the count found.
    if (controlFiles != 1) {
        problems.push_back(name + " holds " + std::to_string(controlFiles) +
                           " control files instead of one");
    }
    std::printf("    %d entries\n", entries);
}

bool WriteRelease(const ReleaseOptions& options) {
    std::error_code ec;
    // All validation runs before anything is created; the out folder is made only after the key
    // has been read.
    if (options.patchLevel <= 0 || options.launcherVersion <= 0 || options.validDays <= 0) {
        return Refuse(
            "the patch level, the launcher version and the days of validity must be "
            "above 0");
    }
    if (options.validDays > kMaxValidDays) {
        return Refuse("--valid-days is at most " + std::to_string(kMaxValidDays) +
                      "; a signed control file should not outlive the next release by years");
    }
    if (!fs::is_directory(options.newFolder, ec)) {
        return Refuse(options.newFolder + " is no folder");
    }
    if (!options.previousFolder.empty() && !fs::is_directory(options.previousFolder, ec)) {
        return Refuse(options.previousFolder + " is no folder");
    }
    const std::string launcher = options.newFolder + "/" + Launcher();
    if (!platform::IsNativeExecutable(launcher)) {
        return Refuse(launcher + " is not a program for this system; a release needs its launcher");
    }
    // Repeats MakeRelease's check, so WriteRelease keeps the rule on its own.
    if (fs::exists(options.outFolder, ec) && !fs::is_empty(options.outFolder, ec)) {
        return Refuse(options.outFolder +
                      " is not empty; a patch set goes into a folder of its own");
    }
    if (!CarriesEverything(options.newFolder)) {
        return false;
    }
    std::string error;
    const auto secret = signature::ReadSecretKeyFile(options.secretKeyFile, error);
    if (!secret) {
        return Refuse(error);
    }
    fs::create_directories(options.outFolder, ec);
    const std::string& out = options.outFolder;

    // Without a previous folder nothing is named removed, and the patch package carries every
    // file.
    const std::vector<std::string> removed =
        options.previousFolder.empty() ? std::vector<std::string>()
                                       : RemovedSince(options.previousFolder, options.newFolder);
    const std::string control = PackageControlText(options, removed);
    // The launcher ships as its own signed file with its own role, so neither package holds it.
    const auto notLauncher = [](const std::string& relative) { return relative != Launcher(); };
    if (!PackFolder(options.newFolder, options.top, control, out + "/" + kFull, options.level,
                    notLauncher)) {
        // A partly written full package is deleted here; MakeRelease clears the rest of the out
        // folder.
        fs::remove(out + "/" + kFull, ec);
        return Refuse("no patch set was written");
    }
    // Patch filter: every file except the launcher when there is no previous release, otherwise
    // only the files Changed reports.
    const auto changed = [&](const std::string& relative) {
        return notLauncher(relative) &&
               (options.previousFolder.empty() ||
                Changed(options.newFolder, options.previousFolder, relative));
    };
    if (!PackFolder(options.newFolder, options.top, control, out + "/" + kPatch, options.level,
                    changed)) {
        return Refuse("the patch package could not be written");
    }
    // Mode 0755 keeps the copied launcher runnable; its digest and signature are taken from this
    // copy.
    fs::copy_file(launcher, out + "/" + Launcher(), ec);
    fs::permissions(out + "/" + Launcher(), fs::perms(0755), ec);

    tagreader::ReleaseManifest release;
    // The expiry is now plus whole days in seconds, computed in int64. Example: 30 days adds
    // 2592000.
    release.expires =
        static_cast<std::int64_t>(std::time(nullptr)) + std::int64_t{options.validDays} * 86400;
    // The same three role and name pairs, in the same order, as CheckRelease expects.
    for (const auto& [role, name] : {std::pair{tagreader::kRoleFull, std::string(kFull)},
                                     std::pair{tagreader::kRolePatch, std::string(kPatch)},
                                     std::pair{tagreader::kRoleLauncher, Launcher()}}) {
        const auto file = Describe(role, out, name);
        if (!file || !SignInto(*secret, out + "/" + name)) {
            return Refuse("cannot read or sign " + out + "/" + name);
        }
        release.files.push_back(*file);
    }
    // The server control file repeats both levels and appends the manifest; unlike the in-package
    // text, it has no notices and no removed list.
    const std::string serverControl = "<upcontrol>\r\n  <patch version=\"" +
                                      std::to_string(options.patchLevel) + "\"/>\r\n  <ovix>" +
                                      std::to_string(options.launcherVersion) + "</ovix>\r\n" +
                                      tagreader::ReleaseManifestText(release) + "</upcontrol>\r\n";
    if (!platform::ReplaceFileContents(out + "/" + kControl, serverControl, 0644) ||
        !SignInto(*secret, out + "/" + kControl)) {
        return Refuse("cannot write " + out + "/" + kControl);
    }

    // The check uses the public half of the signing key, so a bad signature or digest is caught
    // before success is printed.
    const auto problems = CheckRelease(out, *signature::PublicKeyOf(*secret), options.patchLevel,
                                       options.launcherVersion);
    for (const std::string& problem : problems) {
        Refuse(problem);
    }
    if (!problems.empty()) {
        return false;
    }
    // The summary is printed only for a release that passed the check.
    std::printf("patch set in %s (patch level %d, launcher version %d, expires %s):\n", out.c_str(),
                options.patchLevel, options.launcherVersion,
                tagreader::FormatUtcTime(*release.expires).c_str());
    for (const std::string& path : removed) {
        std::printf("    removed   %s\n", path.c_str());
    }
    for (const tagreader::ReleaseFile& file : release.files) {
        std::printf("    %-9s %-14s %12lld bytes\n", file.role.c_str(), file.name.c_str(),
                    static_cast<long long>(file.size));
    }
    return true;
}

// `program` as the shell would find it through PATH; empty when nowhere.
std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to /usr/bin:/bin.
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The `<=` bound lets a trailing colon give one last empty segment. Empty segments are skipped
    // by `end > start` rather than standing for the current folder. Example: "/a::/b" tries /a,
    // skips the empty one, then tries /b.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string file = FindInPath(program);
    platform::CProcessHandle process;
    if (file.empty() || !platform::StartProgramWithArguments(file, "", platform::ShowCommand::kHide,
                                                             &process, arguments)) {
        return Refuse("cannot start " + program);
    }
    // Waits without a time limit; a signal or a nonzero exit status are both refused by the
    // program's name.
    if (process.Wait(-1) != platform::WaitResult::kExited || !WIFEXITED(process.RawStatus()) ||
        WEXITSTATUS(process.RawStatus()) != 0) {
        return Refuse(program + " failed");
    }
    return true;
}

// The suite's Debian package for this release: the build folder learns the release's levels
// (its package then carries them in its control file), and cpack packs it.
bool BuildDebianPackage(const ReleaseOptions& options) {
    const std::string out = options.outFolder + "/debian";
    // cmake first writes the levels into the configured build folder; cpack runs only if cmake
    // succeeded.
    const bool made =
        RunTool("cmake",
                {"-DOVIX_RELEASE_PATCH_LEVEL=" + std::to_string(options.patchLevel),
                 "-DOVIX_RELEASE_LAUNCHER_VERSION=" + std::to_string(options.launcherVersion),
                 options.debBuildFolder}) &&
        RunTool("cpack", {"-G", "DEB", "--config", options.debBuildFolder + "/CPackConfig.cmake",
                          "-B", out});
    std::error_code ec;
    // Removed whether or not the tools succeeded.
    fs::remove_all(out + "/_CPack_Packages", ec);  // cpack's scratch folder
    return made;
}

}  // namespace

bool MakeRelease(const ReleaseOptions& options) {
    std::error_code ec;
    // Refused before anything is written, so the cleanup below only ever deletes what this release
    // made.
    if (fs::exists(options.outFolder, ec) && !fs::is_empty(options.outFolder, ec)) {
        return Refuse(options.outFolder +
                      " is not empty; a patch set goes into a folder of its own");
    }
    // The Debian package is built only after WriteRelease succeeds; its failure clears the folder
    // as well.
    if (!WriteRelease(options) ||
        (!options.debBuildFolder.empty() && !BuildDebianPackage(options))) {
        // The folder was empty or new: a refused release leaves nothing of itself there.
        for (const auto& entry : fs::directory_iterator(options.outFolder, ec)) {
            fs::remove_all(entry.path(), ec);
        }
        return false;
    }
    return true;
}

std::vector<std::string> CheckRelease(const std::string& folder,
                                      const signature::PublicKey& publicKey, int patchLevel,
                                      int launcherVersion) {
    std::vector<std::string> problems;
    // The key is rebuilt from the public key's base64 text through CUpdateKey::FromText; the
    // second argument is only a label.
    const signature::CUpdateKey key =
        signature::CUpdateKey::FromText(signature::ToBase64(publicKey), "the secret key");
    // Each verdict other than good adds one problem with its description.
    const auto verify = [&](const std::string& path) {
        const signature::Verdict verdict =
            signature::VerifyWithSignatureFile(key, path, signature::SignaturePathFor(path));
        if (verdict != signature::Verdict::kGood) {
            problems.push_back(path + ": " + std::string(signature::DescribeVerdict(verdict)));
            return false;
        }
        return true;
    };
    const std::string control = folder + "/" + kControl;
    int level = 0;
    int launcher = 0;
    // A control file that fails its signature or cannot be read ends the check at once, because
    // every later step reads it.
    if (!verify(control) || !tagreader::ReadControlFile(control, level, launcher)) {
        problems.push_back(control + " cannot be used");
        return problems;
    }
    if (level != patchLevel || launcher != launcherVersion) {
        problems.push_back(control + " names other levels");
    }
    const tagreader::ReleaseManifest release = tagreader::ReadReleaseManifest(ReadAll(control));
    // An expiry equal to the current second already counts as past.
    if (!release.expires || *release.expires <= static_cast<std::int64_t>(std::time(nullptr))) {
        problems.push_back(control + " has no expiry time to come");
    }
    for (const auto& [role, name] : {std::pair{tagreader::kRoleFull, std::string(kFull)},
                                     std::pair{tagreader::kRolePatch, std::string(kPatch)},
                                     std::pair{tagreader::kRoleLauncher, Launcher()}}) {
        const std::string path = folder + "/" + name;
        const tagreader::ReleaseFile* file = release.Find(role);
        const auto digest = signature::DigestFile(path);
        // A missing or misnamed manifest entry and a digest mismatch are reported exclusively, but
        // the signature is checked in either case.
        if (file == nullptr || file->name != name) {
            problems.push_back(control + " does not name " + name + " as its " + std::string(role));
        } else if (!digest || digest->size != file->size || digest->sha512 != file->sha512) {
            problems.push_back(path + " is not the file the control file names");
        }
        // Only a file with a good signature goes on to the kind check or the package check, so a
        // badly signed package's entries are not listed.
        if (!verify(path)) {
            continue;
        }
        if (role == tagreader::kRoleLauncher) {
            if (!platform::IsNativeExecutable(path)) {
                problems.push_back(path + " is not a program for this system");
            }
        } else {
            CheckPackage(path, patchLevel, launcherVersion, problems);
        }
    }
    return problems;
}

}  // namespace ovix::tools
