/*
 * Checks that the frame builders write exact bytes for a table of inputs, and that the frame code
 * constants keep fixed values. Each case pairs a builder call with the expected bytes, and inputs
 * the builders refuse expect an empty frame. The expectations show the layout: a two-byte
 * big-endian length, then a type byte, two port bytes and the payload.
 */
#include "agent/core/TunnelFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "agent/core/tests/TestBytes.h"

namespace ovix::agent {
namespace {

using testing::Ascii;
using testing::Bytes;
using testing::Concat;
using testing::Hex;
using testing::NetworkOrderPort;
using testing::Pattern;
using testing::ToHex;

struct BuildCase {
    const char* name;
    std::function<FrameBytes()> build;
    // 0x0193 is 403, which is the 400-byte payload plus the type byte and the two port bytes.
    // Likewise the largest payload gives FF FF.
    Bytes expected;  // empty: nothing is built
};

// Lets byte patterns be passed to BuildSipFrame, which takes text. The bytes are copied whole,
// including any zero byte.
std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TunnelFrameTest, BuildersWriteTheDocumentedBytes) {
    const Bytes sip400 = Pattern(400);
    const Bytes rtp172 = Pattern(172, 7);
    const Bytes sipMax = Pattern(kMaxFramePayload);
    const BuildCase cases[] = {
        {"400-byte SIP message", [&] { return BuildSipFrame(AsText(sip400)); },
         Concat({Hex("01 93 01 13 C4"), sip400})},
        {"172-byte RTP datagram from port 8000",
         [&] { return BuildRtpFrame(rtp172.data(), rtp172.size(), NetworkOrderPort(8000)); },
         Concat({Hex("00 AF 02 1F 40"), rtp172})},
        {"SIP address reply", [] { return BuildAddressReply(7, "192.168.1.20", 5060); },
         Concat({Hex("00 15 03 00 00 07"), Ascii("192.168.1.20:5060")})},
        {"RTP address reply", [] { return BuildAddressReply(6, "10.0.0.7", 10000); },
         Concat({Hex("00 12 03 00 00 06"), Ascii("10.0.0.7:10000")})},
        {"reply for a closed listener", [] { return BuildAddressReply(6, "", 0); },
         Concat({Hex("00 06 03 00 00 06"), Ascii(":0")})},
        {"SIP text with a zero byte is carried whole",
         [] { return BuildSipFrame(std::string_view("ABC\0DEF", 7)); },
         Hex("00 0A 01 13 C4 41 42 43 00 44 45 46")},
        {"one-byte RTP datagram keeps the port bytes as stored",
         [] {
             // The memcpy puts 12 34 into stored in memory order on any host, so the expected
             // bytes hold only if the builder copies the port as stored without swapping it.
             const std::uint8_t b = 0x80;
             std::uint16_t stored;
             const std::uint8_t wire[2] = {0x12, 0x34};
             std::memcpy(&stored, wire, 2);
             return BuildRtpFrame(&b, 1, stored);
         },
         Hex("00 04 02 12 34 80")},
        {"largest SIP text", [&] { return BuildSipFrame(AsText(sipMax)); },
         Concat({Hex("FF FF 01 13 C4"), sipMax})},
        {"empty SIP text", [] { return BuildSipFrame(""); }, {}},
        {"SIP text that starts with a zero byte",
         [] { return BuildSipFrame(std::string_view("\0ABC", 4)); },
         Hex("00 07 01 13 C4 00 41 42 43")},
        {"SIP text too long for the Length field",
         [&] { return BuildSipFrame(AsText(Pattern(kMaxFramePayload + 1))); },
         {}},
        {"RTP datagram of zero length", [&] { return BuildRtpFrame(rtp172.data(), 0, 1); }, {}},
        {"RTP datagram without bytes", [] { return BuildRtpFrame(nullptr, 10, 1); }, {}},
    };
    for (const BuildCase& c : cases) {
        // Tags any failure with the case name, since every case runs in one test.
        SCOPED_TRACE(c.name);
        const FrameBytes frame = c.build();
        // Compares hex strings so that a failure prints readable bytes, not vector contents.
        EXPECT_EQ(ToHex(frame), ToHex(c.expected));
    }
}

TEST(TunnelFrameTest, CodesComeFromOneTable) {
    EXPECT_EQ(kFrameTypeSip, 1);
    EXPECT_EQ(kFrameTypeRtp, 2);
    EXPECT_EQ(kFrameTypeControl, 3);
    EXPECT_EQ(kControlRtpAddress, 6);
    EXPECT_EQ(kControlSipAddress, 7);
    // Looking up rtp-address in the type group is expected to give 0, not the control value 6.
    EXPECT_EQ(FrameCodeValue(FrameCodeGroup::kType, "rtp-address"), 0);
}

}  // namespace
}  // namespace ovix::agent
