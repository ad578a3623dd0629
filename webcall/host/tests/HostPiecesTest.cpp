// The host's stream cutter at every split, and which origin texts count as exact origins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webcall/host/NativeMessageReader.h"
#include "webcall/host/OriginAllowlist.h"

namespace ovix::webcall {
namespace {

// The stream holds four frames, and the reader's limit of 32 makes only the 40-byte one oversized.
// Every split point from 0 to the full length is fed in two pieces, so a cut inside any length
// field or body must still produce the same four messages.
TEST(NativeMessageReader, CutsMessagesAtEverySplitAndSkipsOversizedOnes) {
    const std::string stream = FrameNativeMessage(R"({"id":1})") +
                               FrameNativeMessage(std::string(40, 'x')) +  // over the limit
                               FrameNativeMessage("") + FrameNativeMessage(R"({"id":2})");
    for (size_t split = 0; split <= stream.size(); ++split) {
        // A fresh reader for each split, so no buffered bytes carry over from the previous split.
        CNativeMessageReader reader(32);
        std::vector<NativeMessage> out;
        reader.Feed(std::string_view(stream).substr(0, split), out);
        reader.Feed(std::string_view(stream).substr(split), out);
        ASSERT_EQ(out.size(), 4u) << split;
        EXPECT_EQ(out[0].text, R"({"id":1})");
        // The oversized frame is still reported, with its declared length and no text. Because the
        // frames after it come out intact, its body must be passed over rather than read as the
        // next frame.
        EXPECT_TRUE(out[1].oversized);
        EXPECT_EQ(out[1].length, 40u);
        EXPECT_TRUE(out[1].text.empty());
        // An empty body still yields a message, so the count stays at four.
        EXPECT_EQ(out[2].text, "");
        EXPECT_EQ(out[3].text, R"({"id":2})");
        // After both halves, nothing is left buffered.
        EXPECT_FALSE(reader.HasPartialMessage());
    }
}

TEST(OriginAllowlist, OnlyExactHttpOriginsAreAllowed) {
    struct Case {
        const char* text;
        const char* canonical;  // "" when refused
    };
    // Scheme and host are lowercased and the default port is dropped. A path, wildcard, other
    // scheme, user part, port 0, port 65536, empty port, empty host and the text "null" are all
    // refused.
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTPS://Dialer.Example.ORG", "https://dialer.example.org"},
        {"https://dialer.example.org:443", "https://dialer.example.org"},
        {"http://localhost:80", "http://localhost"},
        {"http://127.0.0.1:8080/", ""},
        {"http://*.example.org", ""},
        {"*://example.org", ""},
        {"file:///tmp/page.html", ""},
        {"chrome-extension://abcdef", ""},
        {"http://user@example.org", ""},
        {"http://example.org:0", ""},
        {"http://example.org:65536", ""},
        {"http://example.org:", ""},
        {"http://", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalOrigin(c.text), c.canonical) << c.text;
    }

    // Add trims surrounding spaces and skips blank and '#' lines without rejecting them; only the
    // wildcard lands in Rejected, so exactly one origin is kept.
    COriginAllowlist list;
    list.Add("  http://127.0.0.1:8080  ");
    list.Add("# a comment");
    list.Add("");
    list.Add("http://*.example.org");
    EXPECT_EQ(list.Origins().size(), 1u);
    EXPECT_EQ(list.Rejected(), (std::vector<std::string>{"http://*.example.org"}));
    // Matching is on the whole origin: another port, another scheme, a missing port, or a host
    // that only begins with the allowed text are all refused.
    EXPECT_TRUE(list.Allows("http://127.0.0.1:8080"));
    EXPECT_FALSE(list.Allows("http://127.0.0.1:8081"));
    EXPECT_FALSE(list.Allows("https://127.0.0.1:8080"));
    EXPECT_FALSE(list.Allows("http://127.0.0.1"));
    EXPECT_FALSE(list.Allows("http://127.0.0.1:8080.evil.example"));
}

}  // namespace
}  // namespace ovix::webcall
