/*
 * Table-driven check of CHttpDownload::ParseUrl. Plain http URLs split into host, path and port,
 * with 80 when no port is given, and surrounding blanks and an upper-case scheme are accepted;
 * every other form is refused.
 */
#include <string>

#include <gtest/gtest.h>

#include "updater/http/HttpDownload.h"

namespace ovix::updater {
namespace {

TEST(ParseUrlTest, SplitsHttpUrlsAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* path;
        int port;
    };
    const Case cases[] = {
        {"http://h/x/a.bin", true, "h", "/x/a.bin", 80},
        {"  HTTP://Host:8080/p?q=1&r=/s  ", true, "Host", "/p?q=1&r=/s", 8080},
        {"http://127.0.0.1:1/", true, "127.0.0.1", "/", 1},
        {"http://h", false, "", "", 0},     // no path
        {"https://h/a", false, "", "", 0},  // another scheme
        {"ftp://h/a", false, "", "", 0},
        {"h/a", false, "", "", 0},               // no scheme
        {"http://h:80x/a", false, "", "", 0},    // port not a number
        {"http://h:70000/a", false, "", "", 0},  // port out of range
        {"http:///a", false, "", "", 0},         // no host
    };
    for (const Case& c : cases) {
        // Outputs start as junk so that each refused case also proves ParseUrl empties host and
        // path and zeroes the port, rather than leaving them as they were.
        std::string host = "junk";
        std::string path = "junk";
        std::uint16_t port = 9;
        EXPECT_EQ(CHttpDownload::ParseUrl(c.url, &host, &path, &port), c.ok) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

}  // namespace
}  // namespace ovix::updater
