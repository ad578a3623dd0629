// SIP and SDP reading and rewriting of the tunnel server's call relay.
#include <gtest/gtest.h>

#include <string>

#include "tools/tunnelserver/SipMedia.h"

namespace ovix::tools {
namespace {

std::string WithLength(const std::string& head, const std::string& body) {
    std::string text = head;
    const size_t mark = text.find("@LEN@");
    if (mark != std::string::npos) {
        text.replace(mark, 5, std::to_string(body.size()));
    }
    return text + body;
}

TEST(SipMediaTest, ReadsRequestsAndResponsesWithFullAndCompactHeaders) {
    struct Case {
        const char* text;
        bool ok;
        bool request;
        const char* method;
        int status;
        const char* callId;
    };
    const Case cases[] = {
        {"INVITE sip:b@x SIP/2.0\r\nCall-ID: abc@h\r\nCSeq: 1 INVITE\r\n\r\n", true, true, "INVITE",
         0, "abc@h"},
        {"SIP/2.0 486 Busy Here\r\ni: q1\r\nCSeq: 2 INVITE\r\n\r\n", true, false, "INVITE", 486,
         "q1"},
        {"SIP/2.0 200 OK\ncall-id:  spaced \nCSeq: 7 BYE\n\n", true, false, "BYE", 200, "spaced"},
        {"BYE sip:a@x SIP/2.0\r\nVia: x\r\n\r\n", false, true, "BYE", 0, ""},  // no Call-ID
        {"hello world\r\nCall-ID: z\r\n\r\n", false, false, "", 0, ""},
        {"SIP/2.0 abc OK\r\nCall-ID: z\r\n\r\n", false, false, "", 0, ""},
        // A Call-ID inside the body is not a header.
        {"ACK sip:a@x SIP/2.0\r\nCSeq: 1 ACK\r\n\r\nCall-ID: body\r\n", false, true, "ACK", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SipFacts facts;
        ASSERT_EQ(c.ok, ReadSipFacts(c.text, facts));
        if (c.ok) {
            EXPECT_EQ(c.request, facts.request);
            EXPECT_EQ(c.method, facts.method);
            EXPECT_EQ(c.status, facts.status);
            EXPECT_EQ(c.callId, facts.callId);
        }
    }
}

TEST(SipMediaTest, RewritesTheAudioAddressAndLengthAndNothingElse) {
    struct Case {
        const char* name;
        std::string head;  // @LEN@ becomes the body's length
        std::string body;
        std::string expectedHead;
        std::string expectedBody;
        const char* readHost;
        uint16_t readPort;
    };
    const std::string invite =
        "INVITE sip:bob@127.0.0.1 SIP/2.0\r\nCall-ID: c1\r\nContent-Type: application/sdp\r\n"
        "Content-Length: @LEN@\r\n\r\n";
    const Case cases[] = {
        {"session-level c= only", invite,
         "v=0\r\no=- 1 1 IN IP4 10.1.1.1\r\ns=-\r\nc=IN IP4 10.1.1.1\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\n",
         invite,
         "v=0\r\no=- 1 1 IN IP4 10.1.1.1\r\ns=-\r\nc=IN IP4 192.168.77.1\r\nt=0 0\r\n"
         "m=audio 30000 RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\n",
         "10.1.1.1", 4000},
        {"media-level c= wins, video keeps its own", invite,
         "v=0\r\nc=IN IP4 1.1.1.1\r\nm=video 5000 RTP/AVP 96\r\nc=IN IP4 2.2.2.2\r\n"
         "m=audio 6000/2 RTP/AVP 0\r\nc=IN IP4 3.3.3.3/127\r\n",
         invite,
         "v=0\r\nc=IN IP4 192.168.77.1\r\nm=video 5000 RTP/AVP 96\r\nc=IN IP4 2.2.2.2\r\n"
         "m=audio 30000/2 RTP/AVP 0\r\nc=IN IP4 192.168.77.1/127\r\n",
         "3.3.3.3", 6000},
        {"bare LF, compact headers", "SIP/2.0 200 OK\ni: c2\nc: application/sdp\nl: @LEN@\n\n",
         "v=0\nc=IN IP4 9.9.9.9\nm=audio 7 RTP/AVP 0\n",
         "SIP/2.0 200 OK\ni: c2\nc: application/sdp\nl: @LEN@\n\n",
         "v=0\nc=IN IP4 192.168.77.1\nm=audio 30000 RTP/AVP 0\n", "9.9.9.9", 7},
        {"no Content-Length header stays without one",
         "SIP/2.0 200 OK\r\nCall-ID: c3\r\nContent-Type: Application/SDP\r\n\r\n",
         "v=0\r\nc=IN IP4 9.9.9.9\r\nm=audio 8 RTP/AVP 0\r\n",
         "SIP/2.0 200 OK\r\nCall-ID: c3\r\nContent-Type: Application/SDP\r\n\r\n",
         "v=0\r\nc=IN IP4 192.168.77.1\r\nm=audio 30000 RTP/AVP 0\r\n", "9.9.9.9", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = WithLength(c.head, c.body);
        SdpAudio audio;
        ASSERT_TRUE(ReadSdpAudio(message, audio));
        EXPECT_EQ(c.readHost, audio.host);
        EXPECT_EQ(c.readPort, audio.port);
        const auto changed = RewriteSdpAudio(message, "192.168.77.1", 30000);
        ASSERT_TRUE(changed.has_value());
        EXPECT_EQ(WithLength(c.expectedHead, c.expectedBody), *changed);
    }
}

TEST(SipMediaTest, MessagesWithoutAnAudioStreamAreLeftAlone) {
    const char* messages[] = {
        "OPTIONS sip:x SIP/2.0\r\nCall-ID: o\r\nContent-Length: 0\r\n\r\n",
        // A body that is not SDP, even if it looks like it.
        "MESSAGE sip:x SIP/2.0\r\nCall-ID: m\r\nContent-Type: text/plain\r\n\r\n"
        "v=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4000 RTP/AVP 0\r\n",
        // Video only, an IPv6 address, a port that is not a number, no end of the header.
        "SIP/2.0 200 OK\r\nCall-ID: v\r\n\r\nv=0\r\nc=IN IP4 1.2.3.4\r\nm=video 4 RTP/AVP 96\r\n",
        "SIP/2.0 200 OK\r\nCall-ID: v\r\n\r\nv=0\r\nc=IN IP6 ::1\r\nm=audio 4 RTP/AVP 0\r\n",
        "SIP/2.0 200 OK\r\nCall-ID: v\r\n\r\nv=0\r\nc=IN IP4 1.2.3.4\r\nm=audio x RTP/AVP 0\r\n",
        "SIP/2.0 200 OK\r\nCall-ID: v\r\nv=0\r\nc=IN IP4 1.2.3.4\r\nm=audio 4 RTP/AVP 0\r\n",
        "",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        SdpAudio audio;
        EXPECT_FALSE(ReadSdpAudio(message, audio));
        EXPECT_FALSE(RewriteSdpAudio(message, "1.1.1.1", 2).has_value());
    }
}

}  // namespace
}  // namespace ovix::tools
