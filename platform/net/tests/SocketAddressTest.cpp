// The HOST[:PORT] reader of the loopback tools' command lines.
#include "platform/net/SocketAddress.h"

#include <gtest/gtest.h>

namespace ovix::platform {
namespace {

TEST(SocketAddressTest, ReadsHostAndPortOrTheDefault) {
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
    };
    // Each case gives the input, whether ParseHostPort accepts it with default port 80, and the
    // expected formatted text. A bare host takes 80 and "localhost" comes back as 127.0.0.1. A
    // port above 65535, an empty or non-digit port, and an empty host are refused.
    const Case cases[] = {
        {"127.0.0.1:5060", true, "127.0.0.1:5060"},
        {"127.0.0.1", true, "127.0.0.1:80"},
        {"localhost:0", true, "127.0.0.1:0"},
        {"127.0.0.1:65536", false, ""},
        {"127.0.0.1:", false, ""},
        {"127.0.0.1:8o", false, ""},
        {":5060", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        sockaddr_in address{};
        EXPECT_EQ(c.ok, ParseHostPort(c.text, 80, address)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.formatted, FormatHostPort(address)) << c.text;
        }
    }
}

}  // namespace
}  // namespace ovix::platform
