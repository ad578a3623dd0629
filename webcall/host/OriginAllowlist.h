// The page origins that may use the dialer: one exact origin a line ("scheme://host[:port]",
// http or https, no path, no wildcard), in the file `webcall-origins` of the settings folder.
// Blank lines and lines starting with '#' are skipped; a malformed line is ignored and
// reported, never widened into a pattern.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::webcall {

inline constexpr const char* kOriginsFile = "webcall-origins";

// The canonical form of an origin (lower-case scheme and host, default port dropped), or ""
// when the text is not one exact http(s) origin.
std::string CanonicalOrigin(std::string_view text);

class COriginAllowlist {
public:
    // Reads the file; a missing file allows nothing.
    void Load(const std::string& path);
    void Add(std::string_view line);
    bool Allows(std::string_view origin) const;
    const std::set<std::string>& Origins() const { return origins_; }
    const std::vector<std::string>& Rejected() const { return rejected_; }

private:
    std::set<std::string> origins_;
    std::vector<std::string> rejected_;
};

}  // namespace ovix::webcall
