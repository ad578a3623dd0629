/*
 * Reduces origin text to one canonical string, so the allowlist file and each request are compared
 * by exact set lookup. Load feeds each line to Add, which trims it and skips blanks and comments.
 * Add then stores either the canonical origin or, if the line is not one, the trimmed line as
 * rejected. Allows canonicalises the request's origin the same way before the lookup.
 */
#include "webcall/host/OriginAllowlist.h"

#include <cctype>
#include <fstream>

namespace ovix::webcall {

namespace {

constexpr size_t kMaxOriginsFileBytes = 64 * 1024;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsHostText(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const char c : host) {
        // Only letters, digits, '-' and '.' pass, so a trailing '/', user info with '@' or
        // brackets make the whole origin invalid.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) {
            return false;  // '*' and anything else that is not a plain name or address
        }
    }
    return host.front() != '.' && host.back() != '.';
}

}  // namespace

std::string CanonicalOrigin(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) {
        return {};
    }
    const std::string scheme = Lower(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    std::string_view rest = text.substr(sep + 3);
    std::string_view host = rest;
    std::string_view port;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        // At most five digits keeps value below 100000, so the sum cannot overflow before the
        // range test.
        if (port.empty() || port.size() > 5) {
            return {};
        }
        unsigned value = 0;
        for (const char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return {};
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) {
            return {};
        }
        if ((scheme == "http" && value == 80) || (scheme == "https" && value == 443)) {
            port = {};
        } else {
            port = rest.substr(colon + 1);
        }
    }
    if (!IsHostText(host)) {
        return {};
    }
    std::string origin = scheme + "://" + Lower(host);
    if (!port.empty()) {
        origin += ":" + std::to_string(std::stoul(std::string(port)));
    }
    return origin;
}

void COriginAllowlist::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t total = 0;
    while (in && std::getline(in, line)) {
        // Counts each line plus its newline. Reading stops once 64 KiB is passed, keeping the
        // lines already added.
        total += line.size() + 1;
        if (total > kMaxOriginsFileBytes) {
            break;
        }
        Add(line);
    }
}

void COriginAllowlist::Add(std::string_view line) {
    // Trimming also strips a CR left by CRLF line ends.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.remove_suffix(1);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
        line.remove_prefix(1);
    }
    if (line.empty() || line.front() == '#') {
        return;
    }
    const std::string origin = CanonicalOrigin(line);
    if (origin.empty()) {
        rejected_.emplace_back(line);
    } else {
        origins_.insert(origin);
    }
}

bool COriginAllowlist::Allows(std::string_view origin) const {
    // Exact comparison with what the browser relays; no normalising of the request's text
    // beyond what CanonicalOrigin accepts as the same origin.
    const std::string canonical = CanonicalOrigin(origin);
    // Text that is not one exact origin canonicalises to empty and is refused without a lookup.
    return !canonical.empty() && origins_.count(canonical) != 0;
}

}  // namespace ovix::webcall
