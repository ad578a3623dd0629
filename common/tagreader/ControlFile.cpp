#include "common/tagreader/ControlFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

#include "common/tagreader/DecimalText.h"
#include "common/tagreader/TagReader.h"
#include "platform/sys/ReplaceFile.h"

namespace ovix::tagreader {

namespace {

constexpr mode_t kControlFileMode = 0644;
// No lookup of the older readers (patch, ovix, the notices, release) matches this name.
constexpr std::string_view kRemovedOpen = "<removed>";
constexpr std::string_view kRemovedClose = "</removed>";

// The whole file; nothing when it cannot be opened or read, or is larger than the limit.
std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    constexpr auto kAsk = static_cast<std::streamsize>(kControlFileSizeLimit + 1);
    std::string bytes(static_cast<size_t>(kAsk), '\0');
    in.read(bytes.data(), kAsk);
    if (in.bad() || in.gcount() > static_cast<std::streamsize>(kControlFileSizeLimit)) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The document the reader gets: the file as text (up to a zero byte).
std::string AsDocument(std::string bytes) {
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) {
        bytes.resize(zero);
    }
    return bytes;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Puts `version` into the ovix element of `text`, or adds that element before the root's
// closing tag. A text with neither stays as it is.
void WriteVersionInto(std::string& text, int version) {
    const std::string open = "<ovix>";
    const std::string close = "</ovix>";
    const size_t openAt = text.find(open);
    if (openAt != std::string::npos) {
        const size_t closeAt = text.find(close);
        if (closeAt == std::string::npos) {
            return;
        }
        // The old digits become blanks and the new number goes right before the closing
        // tag, so the element grows by the new number's length on every rewrite.
        for (size_t i = openAt + open.size(); i < closeAt; ++i) {
            text[i] = ' ';
        }
        text.insert(closeAt, std::to_string(version));
        return;
    }
    const size_t rootClose = text.find(std::string("</") + kControlRoot + ">");
    if (rootClose != std::string::npos) {
        text.insert(rootClose, "<ovix> " + std::to_string(version) + " </ovix>\r\n");
    }
}

// What the patch element gives as the reader sees `document`: none without the element, an
// empty optional string inside when the element has no version attribute.
std::optional<std::optional<std::string>> PatchVersionText(const std::string& document) {
    CTagReader reader;
    reader.SetDoc(document, kControlRoot);
    if (reader.FindElem("upcontrol/patch") != 0) {
        return std::nullopt;
    }
    std::string version;
    if (reader.GetAttrib("version", version) != 0) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(version);
}

}  // namespace

bool ReadControlFile(const std::string& path, int& patchVersion, int& launcherVersion) {
    launcherVersion = 0;
    const auto bytes = ReadWhole(path);
    return bytes && ParseControlText(*bytes, patchVersion, launcherVersion);
}

bool ParseControlText(const std::string& bytes, int& patchVersion, int& launcherVersion) {
    launcherVersion = 0;
    if (bytes.size() > kControlFileSizeLimit) {
        return false;
    }
    CTagReader reader;
    reader.SetDoc(AsDocument(bytes), kControlRoot);
    std::string version;
    if (reader.FindElem("upcontrol/patch") != 0 || reader.GetAttrib("version", version) != 0) {
        return false;
    }
    patchVersion = ParseDecimal(version);
    if (reader.FindElem("upcontrol/ovix") == 0) {
        launcherVersion = ParseDecimal(Trim(reader.GetData()));
    }
    return true;
}

std::optional<std::string> WithLauncherVersion(const std::string& bytes, int version) {
    const auto patchBefore = PatchVersionText(AsDocument(bytes));
    if (!patchBefore) {
        return std::nullopt;
    }
    // The edit sees the same text as the lookups; bytes after a zero byte (which no lookup
    // sees) are written back unchanged.
    const size_t documentSize = std::min(bytes.find('\0'), bytes.size());
    std::string document = bytes.substr(0, documentSize);
    WriteVersionInto(document, version);
    std::string rewritten = document + bytes.substr(documentSize);
    if (rewritten.size() > kControlFileSizeLimit) {
        return std::nullopt;  // no reader would take it
    }
    // The blanks and the new number go where the ovix tags are, wherever they are: in an odd
    // file they can fall inside the patch element. A rewrite that would change the patch
    // level as read (and so make every later run fetch the full package) is not made.
    if (PatchVersionText(document) != patchBefore) {
        return std::nullopt;
    }
    return rewritten;
}

void RecordLauncherVersion(const std::string& path, int version) {
    const auto text = ReadWhole(path);
    if (!text) {
        return;
    }
    if (const auto rewritten = WithLauncherVersion(*text, version)) {
        platform::ReplaceFileContents(path, *rewritten,
                                      platform::FileModeOr(path, kControlFileMode));
    }
}

std::vector<std::string> ReadRemovedFiles(const std::string& bytes) {
    const std::string document = AsDocument(bytes);
    const size_t open = document.find(kRemovedOpen);
    if (open == std::string::npos) {
        return {};
    }
    const size_t from = open + kRemovedOpen.size();
    const size_t close = document.find(kRemovedClose, from);
    if (close == std::string::npos) {
        return {};
    }
    std::vector<std::string> paths;
    const std::string body = document.substr(from, close - from);
    for (size_t at = 0; at < body.size();) {
        const size_t end = std::min(body.find('\n', at), body.size());
        std::string line = Trim(body.substr(at, end - at));
        if (!line.empty()) {
            paths.push_back(std::move(line));
        }
        at = end + 1;
    }
    return paths;
}

std::string RemovedFilesText(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return {};
    }
    std::string text = "  " + std::string(kRemovedOpen) + "\r\n";
    for (const std::string& path : paths) {
        text += "    " + path + "\r\n";
    }
    return text + "  " + std::string(kRemovedClose) + "\r\n";
}

}  // namespace ovix::tagreader
