// What the tunnel server reads and changes in a SIP message to carry a call's sound: the
// Call-ID, method and status that start and end a call, and the audio address of an SDP
// body. Everything else in a message is left byte for byte as it came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::tools {

struct SipFacts {
    bool request = false;
    std::string method;  // a request's method, or the CSeq method of a response
    int status = 0;      // responses only
    std::string callId;
};

// False when the text is not a SIP request or response with a Call-ID.
bool ReadSipFacts(std::string_view message, SipFacts& facts);

struct SdpAudio {
    std::string host;  // the audio stream's c= address (media level over session level)
    uint16_t port = 0;
};

// False when the message has no SDP body with an IPv4 audio stream.
bool ReadSdpAudio(std::string_view message, SdpAudio& audio);

// The message with the address of every c= line that applies to the audio stream and the
// port of the audio m= line replaced, and Content-Length set to the new body's size; nothing
// when the message carries no SDP audio stream.
std::optional<std::string> RewriteSdpAudio(std::string_view message, const std::string& host,
                                           uint16_t port);

}  // namespace ovix::tools
