#include "common/tagreader/ReleaseManifest.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/tagreader/TagReader.h"

namespace ovix::tagreader {

namespace {

constexpr std::string_view kReleaseOpen = "<release";
constexpr std::string_view kReleaseClose = "</release>";
constexpr std::string_view kFileOpen = "<file";

// True only for 1 to maxLength ASCII digits, so "123" with a maximum of 2 fails and so does empty
// text.
bool IsDigits(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for empty text, so callers must check the length themselves, as ReadFileTag does with its
// 128.
bool IsLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One "<file .../>" tag through the same attribute rules as the rest of the control file.
std::optional<ReleaseFile> ReadFileTag(std::string_view tag) {
    CTagReader reader;
    if (!reader.SetDoc(tag, "file") || reader.FindElem("file") != 0) {
        return std::nullopt;
    }
    ReleaseFile file;
    std::string size;
    if (reader.GetAttrib("role", file.role) != 0 || reader.GetAttrib("name", file.name) != 0 ||
        reader.GetAttrib("size", size) != 0 || reader.GetAttrib("sha512", file.sha512) != 0) {
        return std::nullopt;
    }
    // 18 digits stay below 2^63.
    if (!IsDigits(size, 18) || file.sha512.size() != 128 || !IsLowerHex(file.sha512)) {
        return std::nullopt;
    }
    // stoll cannot throw or overflow here, because `size` has already been checked to hold 1 to 18
    // digits.
    file.size = std::stoll(size);
    return file;
}

}  // namespace

const ReleaseFile* ReleaseManifest::Find(std::string_view role) const {
    const ReleaseFile* found = nullptr;
    for (const ReleaseFile& file : files) {
        if (file.role == role) {
            // A second match returns null at once, so a manifest naming two "patch" files gives no
            // patch file at all.
            if (found != nullptr) {
                return nullptr;
            }
            found = &file;
        }
    }
    return found;
}

ReleaseManifest ReadReleaseManifest(std::string_view document) {
    ReleaseManifest manifest;
    const std::size_t open = document.find(kReleaseOpen);
    if (open == std::string_view::npos) {
        return manifest;
    }
    // The close is searched from `open` so that an earlier "</release>" is not taken; an opening
    // tag whose ">" lies past the close counts as no element.
    const std::size_t close = document.find(kReleaseClose, open);
    const std::size_t openEnd = document.find('>', open);
    if (close == std::string_view::npos || openEnd == std::string_view::npos || openEnd > close) {
        return manifest;
    }
    CTagReader reader;
    std::string expires;
    // The text passed runs from "<release" through "</release>" so that SetDoc's root check holds;
    // an expiry that ParseUtcTime rejects leaves `expires` empty.
    if (reader.SetDoc(document.substr(open, close + kReleaseClose.size() - open), "release") &&
        reader.FindElem("release") == 0 && reader.GetAttrib("expires", expires) == 0) {
        manifest.expires = ParseUtcTime(expires);
    }
    // The body lies strictly between the opening tag's ">" and "</release>", so file tags outside
    // the element are never read.
    const std::string_view body = document.substr(openEnd + 1, close - openEnd - 1);
    for (std::size_t at = body.find(kFileOpen); at != std::string_view::npos;
         at = body.find(kFileOpen, at + 1)) {
        const std::size_t end = body.find('>', at);
        if (end == std::string_view::npos) {
            break;
        }
        // The tag reader takes a document that starts with its root's name after the "<".
        if (auto file = ReadFileTag(body.substr(at, end - at + 1))) {
            manifest.files.push_back(std::move(*file));
        }
    }
    return manifest;
}

std::string ReleaseManifestText(const ReleaseManifest& manifest) {
    std::string text = "  <release";
    if (manifest.expires) {
        // The attribute is written only when an expiry is set, so a manifest read without one is
        // written back without one.
        text += " expires=\"" + FormatUtcTime(*manifest.expires) + "\"";
    }
    text += ">\r\n";
    for (const ReleaseFile& file : manifest.files) {
        text += "    <file role=\"" + file.role + "\" name=\"" + file.name + "\" size=\"" +
                std::to_string(file.size) + "\" sha512=\"" + file.sha512 + "\"/>\r\n";
    }
    text += "  </release>\r\n";
    return text;
}

std::string FormatUtcTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = {};
    if (::gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        // "?" has the wrong length for ParseUtcTime, so a failed format never reads back as a
        // time.
        return "?";
    }
    return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) -> int {
        const std::string_view digits = text.substr(at, length);
        // Any non-digit gives -1, which the range checks below reject; "2027-01-12T00:00:00Z"
        // gives 2027, 1, 12, 0, 0, 0.
        return IsDigits(digits, length) && digits.size() == length ? std::stoi(std::string(digits))
                                                                   : -1;
    };
    std::tm parts{};
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // A day up to 31 is accepted for every month, and timegm normalizes the fields, so
    // "2027-02-31" becomes 3 March and a second of 60 rolls into the next minute.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC, whereas mktime would apply the local time zone.
    return static_cast<std::int64_t>(::timegm(&parts));
}

}  // namespace ovix::tagreader
