/*
 * Reads and edits SIP text through offsets into the original message, so untouched bytes are
 * copied as they came. BodyOffset splits the head from the body, and LinesOf cuts either part into
 * lines. FindHeader and HeaderValue then read head fields, and FindAudio places the first audio
 * stream's port and its c= address tokens inside the body. ReadSipFacts and ReadSdpAudio only
 * read. RewriteSdpAudio splices the new host and port in at those offsets, then rebuilds
 * Content-Length to match the new body.
 */
#include "tools/tunnelserver/SipMedia.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace ovix::tools {

namespace {

// One line of a message without its line end, and where it sits.
struct Line {
    size_t begin = 0;
    size_t end = 0;  // before the "\r\n" or "\n"
};

// Accepts both "\n" and "\r\n" endings. A final piece without a newline is still a line, and a
// trailing newline adds no empty line: "a\r\nb" gives {0,1} and {3,4}.
std::vector<Line> LinesOf(std::string_view text) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = text.find('\n', begin);
        const size_t stop = next == std::string_view::npos ? text.size() : next;
        size_t end = stop;
        if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back({begin, end});
        if (next == std::string_view::npos) {
            break;
        }
        begin = next + 1;
    }
    return lines;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Case is folded through unsigned char so bytes above 127 do not reach tolower as negative values.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Offset of the body: after the first empty line. npos when the header never ends.
size_t BodyOffset(std::string_view message) {
    // Whichever blank-line form comes first ends the head. "\r\n\r\n" contains no "\n\n", so a
    // CRLF message never matches the LF form early.
    const size_t crlf = message.find("\r\n\r\n");
    const size_t lf = message.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        return crlf + 4;
    }
    return lf == std::string_view::npos ? std::string_view::npos : lf + 2;
}

// A header field of the head (start line excluded), found by its full or compact name.
struct HeaderField {
    Line line;
    size_t valueBegin = 0;  // offset of the value, after the colon and blanks
};

std::optional<HeaderField> FindHeader(std::string_view head, std::string_view name,
                                      std::string_view compact) {
    const std::vector<Line> lines = LinesOf(head);
    // Starts at index 1 to skip the start line, and stops at the first empty line so that body
    // lines are never taken for header fields.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = head.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (line.empty()) {
            break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view field = Trim(line.substr(0, colon));
        if (SameNoCase(field, name) || SameNoCase(field, compact)) {
            size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) {
                ++value;
            }
            // valueBegin is an offset into head, not into the line, so callers can cut the value
            // and splice around it directly.
            return HeaderField{lines[i], lines[i].begin + value};
        }
    }
    return std::nullopt;
}

std::string_view HeaderValue(std::string_view head, std::string_view name,
                             std::string_view compact) {
    const std::optional<HeaderField> field = FindHeader(head, name, compact);
    if (!field) {
        return {};
    }
    return Trim(head.substr(field->valueBegin, field->line.end - field->valueBegin));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Only the first 15 characters are compared, so parameters are allowed: "application/sdp;
// charset=x" counts. With no Content-Type at all, a body starting with "v=" is taken as SDP.
bool IsSdpBody(std::string_view head, std::string_view body) {
    const std::string_view type = HeaderValue(head, "Content-Type", "c");
    if (!type.empty()) {
        return SameNoCase(type.substr(0, 15), "application/sdp");
    }
    return StartsWith(body, "v=");
}

// Where the pieces of the first audio stream stand inside an SDP body.
struct AudioPlace {
    std::vector<Line> connections;  // c= lines that apply to it (session and media level)
    Line media;                     // its m= line
    size_t portBegin = 0;           // the port inside the m= line
    size_t portEnd = 0;
    std::string host;  // the address that applies (media level over session level)
    uint16_t port = 0;
};

// The address token of "c=IN IP4 ADDRESS[/TTL]"; false for other networks and kinds.
bool ConnectionAddress(std::string_view line, size_t& begin, size_t& end) {
    constexpr std::string_view kPrefix = "c=IN IP4 ";
    if (!StartsWith(line, kPrefix)) {
        return false;
    }
    begin = kPrefix.size();
    // The token ends at a slash or a blank. In "c=IN IP4 HOST/127" it spans from offset 9 to the
    // slash, which leaves the TTL outside. An empty token returns false.
    end = line.find_first_of("/ ", begin);
    if (end == std::string_view::npos) {
        end = line.size();
    }
    return end > begin;
}

bool FindAudio(std::string_view body, AudioPlace& place) {
    bool inAudio = false;
    // Lines before the first m= are session level, and their c= line applies to every stream.
    // After any m= line, a c= line counts only while inside the audio section.
    bool sessionLevel = true;
    bool found = false;
    std::string sessionHost;
    std::string mediaHost;
    std::optional<Line> sessionConnection;
    for (const Line& line : LinesOf(body)) {
        const std::string_view text = body.substr(line.begin, line.end - line.begin);
        if (StartsWith(text, "m=")) {
            // A second m= line after the audio one ends the scan, so c= lines of later streams are
            // never collected or rewritten.
            if (found) {
                break;  // only the first audio stream is carried
            }
            sessionLevel = false;
            inAudio = StartsWith(text, "m=audio ");
            if (!inAudio) {
                continue;
            }
            // Offset 8 is just past "m=audio ". For "m=audio 49170/2 RTP/AVP 0" the port digits
            // end at the slash, giving 49170. Text that is not a number, or a value above 65535,
            // rejects the whole body.
            const size_t portBegin = 8;
            size_t portEnd = text.find_first_of("/ ", portBegin);
            if (portEnd == std::string_view::npos) {
                portEnd = text.size();
            }
            unsigned value = 0;
            const auto [rest, error] =
                std::from_chars(text.data() + portBegin, text.data() + portEnd, value);
            if (error != std::errc() || rest != text.data() + portEnd || value > 0xFFFF) {
                return false;
            }
            found = true;
            place.media = line;
            place.portBegin = line.begin + portBegin;
            place.portEnd = line.begin + portEnd;
            place.port = static_cast<uint16_t>(value);
            // The session-level c= line is recorded as applying only once an audio stream is
            // found, so RewriteSdpAudio replaces its address together with any media-level one.
            if (sessionConnection) {
                place.connections.push_back(*sessionConnection);
            }
            continue;
        }
        size_t begin = 0;
        size_t end = 0;
        if ((sessionLevel || inAudio) && ConnectionAddress(text, begin, end)) {
            const std::string host(text.substr(begin, end - begin));
            if (sessionLevel) {
                sessionConnection = line;
                sessionHost = host;
            } else {
                place.connections.push_back(line);
                mediaHost = host;
            }
        }
    }
    // A media-level address wins over the session-level one. The result must parse as IPv4, so an
    // audio stream with no usable c= address makes the body count as having no audio.
    place.host = mediaHost.empty() ? sessionHost : mediaHost;
    in_addr unused{};
    return found && !place.host.empty() && inet_pton(AF_INET, place.host.c_str(), &unused) == 1;
}

}  // namespace

bool ReadSipFacts(std::string_view message, SipFacts& facts) {
    const size_t bodyOffset = BodyOffset(message);
    const std::string_view head =
        message.substr(0, bodyOffset == std::string_view::npos ? message.size() : bodyOffset);
    const size_t firstEnd = head.find_first_of("\r\n");
    const std::string_view start = head.substr(0, firstEnd);
    facts = SipFacts();
    if (StartsWith(start, "SIP/2.0 ")) {
        int status = 0;
        // The status is read from offset 8, just past "SIP/2.0 ". The parse stops at the first
        // non-digit, so "200 OK" yields 200. Values outside 100..699 reject the message.
        const auto [rest, error] =
            std::from_chars(start.data() + 8, start.data() + start.size(), status);
        if (error != std::errc() || status < 100 || status > 699) {
            return false;
        }
        facts.status = status;
        const std::string_view cseq = HeaderValue(head, "CSeq", "CSeq");
        // A response's method comes from CSeq: "1 INVITE" gives "INVITE". If CSeq has no space,
        // method stays empty.
        const size_t space = cseq.find(' ');
        if (space != std::string_view::npos) {
            facts.method = std::string(Trim(cseq.substr(space + 1)));
        }
    } else {
        const size_t space = start.find(' ');
        // A request needs a non-empty first word and " SIP/2.0" somewhere on its start line. The
        // first word becomes the method.
        if (space == std::string_view::npos || space == 0 ||
            start.find(" SIP/2.0") == std::string_view::npos) {
            return false;
        }
        facts.request = true;
        facts.method = std::string(start.substr(0, space));
    }
    facts.callId = std::string(HeaderValue(head, "Call-ID", "i"));
    // Every accepted message must carry a Call-ID, whether written in full or as the compact "i".
    return !facts.callId.empty();
}

bool ReadSdpAudio(std::string_view message, SdpAudio& audio) {
    const size_t bodyOffset = BodyOffset(message);
    if (bodyOffset == std::string_view::npos) {
        return false;
    }
    const std::string_view body = message.substr(bodyOffset);
    AudioPlace place;
    if (!IsSdpBody(message.substr(0, bodyOffset), body) || !FindAudio(body, place)) {
        return false;
    }
    audio.host = place.host;
    audio.port = place.port;
    return true;
}

std::optional<std::string> RewriteSdpAudio(std::string_view message, const std::string& host,
                                           uint16_t port) {
    const size_t bodyOffset = BodyOffset(message);
    if (bodyOffset == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view head = message.substr(0, bodyOffset);
    const std::string_view body = message.substr(bodyOffset);
    AudioPlace place;
    if (!IsSdpBody(head, body) || !FindAudio(body, place)) {
        return std::nullopt;
    }
    // Replacements inside the body, in the order they stand.
    struct Cut {
        size_t begin;
        size_t end;
        std::string text;
    };
    std::vector<Cut> cuts;
    for (const Line& line : place.connections) {
        const std::string_view text = body.substr(line.begin, line.end - line.begin);
        size_t begin = 0;
        size_t end = 0;
        if (ConnectionAddress(text, begin, end)) {
            cuts.push_back({line.begin + begin, line.begin + end, host});
        }
    }
    // The port cut comes after the c= cuts are added. Sorting by begin puts a session c= line
    // ahead of the m= line and a media c= line after it, so the copy loop moves forward through
    // the body only once.
    cuts.push_back({place.portBegin, place.portEnd, std::to_string(port)});
    std::sort(cuts.begin(), cuts.end(),
              [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
    std::string newBody;
    size_t at = 0;
    for (const Cut& cut : cuts) {
        newBody.append(body.substr(at, cut.begin - at));
        newBody.append(cut.text);
        at = cut.end;
    }
    newBody.append(body.substr(at));

    std::string result;
    const std::optional<HeaderField> length = FindHeader(head, "Content-Length", "l");
    if (length) {
        // Only the digits of Content-Length are swapped. A header reading 142 over a body that
        // grows by 3 bytes becomes 145, and the rest of the head, including the blank line,
        // follows unchanged.
        result.append(head.substr(0, length->valueBegin));
        result.append(std::to_string(newBody.size()));
        // Keep whatever followed the number on its line (blanks), as it was.
        size_t digitsEnd = length->valueBegin;
        while (digitsEnd < length->line.end &&
               std::isdigit(static_cast<unsigned char>(head[digitsEnd]))) {
            ++digitsEnd;
        }
        result.append(head.substr(digitsEnd));
    } else {
        // Without a Content-Length field the head is kept as it was and only the body changes.
        result.append(head);
    }
    result.append(newBody);
    return result;
}

}  // namespace ovix::tools
