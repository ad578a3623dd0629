// One exchange of the client against a scripted peer (the fault proxy answering with fixed
// texts): the exact request bytes, and how each kind of response header is judged.
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/HostLookup.h"
#include "tools/faultproxy/FaultProxy.h"
#include "updater/http/FreeDiskSpace.h"
#include "updater/http/HttpDownload.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater {
namespace {

using tools::CFaultProxy;
using tools::FaultPlan;
using tools::FaultStep;

// No field expects int64_t's minimum, so it marks a Row value as not checked; kParseTime is the
// next value up.
constexpr std::int64_t kUnchecked = std::numeric_limits<std::int64_t>::min();
// Last modified: the moment the header was parsed (no usable Last-Modified).
constexpr std::int64_t kParseTime = kUnchecked + 1;

std::string ReplacePort(std::string text, int port) {
    // Each "{port}" (6 characters) becomes the peer's port, so a scripted absolute redirect comes
    // back to the same peer; the search restarts from the front and ends because digits never
    // contain the marker.
    for (size_t at; (at = text.find("{port}")) != std::string::npos;) {
        text.replace(at, 6, std::to_string(port));
    }
    return text;
}

// A peer that answers connection i with answers[i] (the last one for every later connection).
class ScriptedPeer {
public:
    // The proxy is started before the plan is built, since answers holding {port} need its port.
    explicit ScriptedPeer(const std::vector<std::string>& answers) : proxy_({}, 0) {
        EXPECT_TRUE(proxy_.Start());
        FaultPlan plan;
        for (const std::string& answer : answers) {
            plan.steps.push_back({FaultStep::Kind::kScript, 0, ReplacePort(answer, Port())});
        }
        // The last answer also serves every later connection; answers must hold at least one entry
        // for back() to be valid.
        plan.afterwards = plan.steps.back();
        proxy_.SetPlan(plan);
    }
    int Port() const { return proxy_.Port(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
    std::vector<std::string> Requests() const { return proxy_.Requests(); }

private:
    CFaultProxy proxy_;
};

class HttpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports 1 TiB free, so no exchange here fails for room unless a test sets its own probe.
        SetFreeDiskSpaceProbe([](std::uint64_t* bytes) {
            *bytes = std::uint64_t{1} << 40;
            return true;
        });
    }
    void TearDown() override { SetFreeDiskSpaceProbe(nullptr); }

    // A client with short time-outs whose temporary file holds `tempBytes` (none when < 0).
    void Prepare(CHttpDownload* client, const std::string& url, int tempBytes) {
        ASSERT_TRUE(client->SetUrl(url));
        client->SetTimeouts(2000, 2000, 2000);
        // -1 leaves no temporary file while 0 writes an empty one; by the rows, only a size above
        // 0 brings a Range line.
        const std::string temp = folder_.Path() + "/file.down";
        client->SetTemporaryPath(temp);
        if (tempBytes >= 0) {
            testing::WriteFile(temp, std::string(static_cast<size_t>(tempBytes), 'x'));
        }
    }

    testing::CTempFolder folder_;
};

// A 200 with an empty body, which ends an exchange without body bytes.
const std::string kOkEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

std::string FixedLines(const std::string& path, const std::string& between) {
    // The lines every request carries, in this order; between holds what varies (Referer,
    // Connection, Range) and the closing blank line.
    return "GET " + path +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Accept: */*\r\n"
           "Pragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"
           "User-Agent: HttpDownload/2.0\r\n" +
           between;
}

TEST_F(HttpExchangeTest, RequestLinesComeExactlyInTheirOrderWithoutThePortInHost) {
    {
        ScriptedPeer peer({kOkEmpty});
        CHttpDownload client;
        Prepare(&client, peer.Url("/files/a.bin?v=1"), -1);
        ASSERT_EQ(client.SendRequest(), kHttpOk);
        ASSERT_EQ(peer.Requests().size(), 1u);
        // The query string stays in the request target, and Host has no port although the URL
        // does.
        EXPECT_EQ(peer.Requests()[0], FixedLines("/files/a.bin?v=1", "Connection: close\r\n\r\n"));
    }
    {
        // After a redirect: Referer with the previous URL; with a partial file: Range.
        ScriptedPeer peer({"HTTP/1.1 302 Found\r\nLocation: /next.bin\r\n\r\n", kOkEmpty});
        CHttpDownload client;
        // A 500-byte temporary file makes each request ask from byte 500.
        Prepare(&client, peer.Url("/files/a.bin"), 500);
        ASSERT_EQ(client.SendRequest(), kHttpOk);
        const auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0],
                  FixedLines("/files/a.bin", "Connection: close\r\nRange: bytes=500-\r\n\r\n"));
        // The request after the redirect also carries Range, with Referer placed before
        // Connection.
        EXPECT_EQ(requests[1], FixedLines("/next.bin", "Referer: " + peer.Url("/files/a.bin") +
                                                           "\r\nConnection: close\r\n"
                                                           "Range: bytes=500-\r\n\r\n"));
    }
}

TEST_F(HttpExchangeTest, ResponseHeadersAreJudgedAsTheTableSays) {
    // "X-Long: " is 8 characters, so these lines are exactly 1023 and 1022 characters before their
    // CR LF.
    const std::string pad1023 = "X-Long: " + std::string(1023 - 8, 'p');
    const std::string pad1022 = "X-Long: " + std::string(1022 - 8, 'p');
    const std::string date = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    // One response scenario: the answers for successive connections and the values expected after
    // SendRequest; a field left at its default is skipped.
    struct Row {
        const char* name;
        std::string path;
        int tempBytes;  // temporary file size before the request, -1 none
        std::vector<std::string> answers;
        int result;
        std::string lastRequestLine = "";  // first line of the last request, "" unchecked
        std::int64_t contentLength = kUnchecked;
        std::int64_t totalSize = kUnchecked;
        std::int64_t bytesDone = kUnchecked;
        // -1 unchecked, 0 expects not appending, 1 appending.
        int appending = -1;
        std::int64_t lastModified = kUnchecked;
    };
    // result is numeric: by the last test's cases 0 is kHttpOk, 1 kHttpNetFailure (the 503) and 3
    // kHttpFailure (the 404). Optional fields follow in the order lastRequestLine, contentLength,
    // totalSize, bytesDone, appending, lastModified. A 206 counts only after a Range and from the
    // partial file's end: 500 bytes done plus a length of 1500 give a total of 2000. A
    // Last-Modified year of two digits or ten falls back to the parse time.
    const Row rows[] = {
        {"no reason phrase", "/a", -1, {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello"}, 3},
        {"status not a number", "/a", -1, {"HTTP/1.1 abc OK\r\nContent-Length: 5\r\n\r\n"}, 3},
        {"200 with length 0", "/a", -1, {kOkEmpty}, 0, "", 0, 0},
        {"no answer at all", "/a", -1, {""}, 1},
        {"503", "/a", -1, {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}, 1},
        {"404", "/a", -1, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, 3},
        {"no Content-Length", "/a", -1, {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody"}, 3},
        {"negative length", "/a", -1, {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}, 3},
        {"length not a number", "/a", -1, {"HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n"}, 3},
        {"length beyond 64 bits",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"},
         3},
        // Header names count only at the start of their line.
        {"Content-Location is not the Location",
         "/x/a.bin",
         -1,
         {"HTTP/1.1 302 Found\r\nContent-Location: /x/cl.bin\r\nLocation: /x/loc.bin\r\n\r\n",
          kOkEmpty},
         0,
         "GET /x/loc.bin HTTP/1.1"},
        {"X-Content-Length is not the length",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nX-Content-Length: 4\r\n\r\nabcd"},
         3},
        {"a name inside another header's value",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nX-Note: content-length: 4\r\nX-Content-Length: 9\r\n"
          "CONTENT-LENGTH: 2\r\n\r\nab"},
         0,
         "",
         2},
        {"relative ../",
         "/x/y/a.bin",
         -1,
         {"HTTP/1.1 302 Found\r\nLocation: ../b.bin\r\n\r\n", kOkEmpty},
         0,
         "GET /x/b.bin HTTP/1.1"},
        {"relative name",
         "/x/y/a.bin",
         -1,
         {"HTTP/1.1 302 Found\r\nLocation: b.bin\r\n\r\n", kOkEmpty},
         0,
         "GET /x/y/b.bin HTTP/1.1"},
        {"backslashes",
         "/x/y/a.bin",
         -1,
         {"HTTP/1.1 301 Moved\r\nLocation: \\x\\z.bin\r\n\r\n", kOkEmpty},
         0,
         "GET /x/z.bin HTTP/1.1"},
        {"upper-case absolute URL followed in lower case",
         "/a",
         -1,
         {"HTTP/1.1 302 Found\r\nLOCATION: HTTP://127.0.0.1:{port}/Dir/File\r\n\r\n", kOkEmpty},
         0,
         "GET /dir/file HTTP/1.1"},
        {"redirect without Location", "/a", -1, {"HTTP/1.1 302 Found\r\nServer: x\r\n\r\n"}, 3},
        {"endless redirects", "/a", -1, {"HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n"}, 3},
        // Lines longer than one read are put together again; the header goes on after them.
        {"1023-character line",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n" + pad1023 + "\r\n" + date + "\r\nabc"},
         0,
         "",
         3,
         kUnchecked,
         kUnchecked,
         -1,
         784111777},
        {"1022-character line",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\n" + pad1022 + "\r\nContent-Length: 3\r\n\r\nabc"},
         0,
         "",
         3},
        {"5000-character line",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'p') +
          "\r\nContent-Length: 3\r\n\r\nabc"},
         0,
         "",
         3},
        {"header beyond 64 KiB",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(70000, 'p') +
          "\r\nContent-Length: 3\r\n\r\nabc"},
         3},
        {"Last-Modified",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n" + date + "\r\n"},
         0,
         "",
         0,
         kUnchecked,
         kUnchecked,
         -1,
         784111777},
        {"Last-Modified with an unknown month",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
          "last-modified: Sun, 06 Foo 1994 08:49:37 GMT\r\n\r\n"},
         0,
         "",
         0,
         kUnchecked,
         kUnchecked,
         -1,
         757846177},
        {"Last-Modified with a ten-digit year",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
          "Last-Modified: Sun, 06 Nov 2147483648 08:49:37 GMT\r\n\r\n"},
         0,
         "",
         0,
         kUnchecked,
         kUnchecked,
         -1,
         kParseTime},
        {"Last-Modified with a year before 1970",
         "/a",
         -1,
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
          "Last-Modified: Sun, 06 Nov 94 08:49:37 GMT\r\n\r\n"},
         0,
         "",
         0,
         kUnchecked,
         kUnchecked,
         -1,
         kParseTime},
        {"206 to a request without Range",
         "/a",
         -1,
         {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/10\r\n"
          "Content-Length: 4\r\n\r\nabcd"},
         3},
        {"206 continues the partial file",
         "/a",
         500,
         {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-1999/2000\r\n"
          "Content-Length: 1500\r\n\r\n"},
         0,
         "",
         1500,
         2000,
         500,
         1},
        {"200 to a Range starts over",
         "/a",
         500,
         {"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n"},
         0,
         "",
         2000,
         2000,
         0,
         0},
        {"206 from the wrong byte",
         "/a",
         500,
         {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1499/2000\r\n"
          "Content-Length: 1500\r\n\r\n"},
         3},
        {"206 without Content-Range",
         "/a",
         500,
         {"HTTP/1.1 206 Partial Content\r\nContent-Length: 1500\r\n\r\n"},
         3},
        {"empty partial file asks for everything", "/a", 0, {kOkEmpty}, 0, "", 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new peer per row, so answers never carry over between rows.
        ScriptedPeer peer(row.answers);
        CHttpDownload client;
        Prepare(&client, peer.Url(row.path), row.tempBytes);
        EXPECT_EQ(client.SendRequest(), row.result);
        const auto requests = peer.Requests();
        ASSERT_FALSE(requests.empty());
        // No row makes more than kMaxRedirects + 1 requests, the first plus each followed
        // redirect.
        ASSERT_LE(requests.size(), static_cast<size_t>(CHttpDownload::kMaxRedirects + 1));
        const std::string last = requests.back();
        if (!row.lastRequestLine.empty()) {
            // Only the request line is compared, up to its CR LF.
            EXPECT_EQ(last.substr(0, last.find("\r\n")), row.lastRequestLine);
        }
        // Range appears exactly when the temporary file held bytes, so an empty one asks for
        // everything.
        EXPECT_EQ(last.find("Range:") != std::string::npos, row.tempBytes > 0);
        if (row.contentLength != kUnchecked) {
            EXPECT_EQ(client.ContentLength(), row.contentLength);
        }
        if (row.totalSize != kUnchecked) {
            EXPECT_EQ(client.TotalSize(), row.totalSize);
        }
        if (row.bytesDone != kUnchecked) {
            EXPECT_EQ(client.BytesDone(), row.bytesDone);
        }
        if (row.appending >= 0) {
            EXPECT_EQ(client.Appending(), row.appending == 1);
        }
        // When Last-Modified cannot be used, the client takes the time of parsing; within 60 s of
        // now passes.
        if (row.lastModified == kParseTime) {
            EXPECT_NEAR(static_cast<double>(client.LastModified()),
                        static_cast<double>(std::time(nullptr)), 60.0);
        } else if (row.lastModified != kUnchecked) {
            EXPECT_EQ(client.LastModified(), row.lastModified);
        }
    }
}

// No byte of a long header line lands in the body, and the header after it still counts.
TEST_F(HttpExchangeTest, LongHeaderLinesStayInTheHeader) {
    // Lengths of the whole X-Long line before its CR LF, from just under 1024 up to 5000.
    for (size_t length : {1022u, 1023u, 1024u, 2047u, 5000u}) {
        SCOPED_TRACE(length);
        ScriptedPeer peer(
            {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Long: " + std::string(length - 8, 'p') +
             "\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nabc"});
        CHttpDownload client;
        client.SetTimeouts(2000, 2000, 2000);
        const std::string target = folder_.Path() + "/long.bin";
        // A full download writes only the body, so any header byte landing in it would show in the
        // file.
        ASSERT_EQ(client.DownloadFile(peer.Url("/a"), target), kDownloadCompleted);
        EXPECT_EQ(testing::ReadFile(target), "abc");
        EXPECT_EQ(client.LastModified(), 784111777);
        // The long line and the header line after it stay adjacent in the kept header text.
        EXPECT_NE(client.HeaderText().find(std::string(length - 8, 'p') + "\r\nLast-Modified"),
                  std::string::npos);
    }
}

// A server that trickles its header keeps every read alive; the header as a whole still has
// its time from the request on, and the exchange then fails like a dropped connection.
TEST_F(HttpExchangeTest, AHeaderThatTricklesInEndsAtTheHeaderTimeOut) {
    CFaultProxy peer({}, 0);
    ASSERT_TRUE(peer.Start());
    FaultPlan plan;
    // Every connection gets the slow scripted answer, a header of over 200 bytes.
    plan.afterwards = {
        FaultStep::Kind::kScript, 0,
        "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(200, 's') + "\r\nContent-Length: 1\r\n\r\nx",
        20};
    peer.SetPlan(plan);
    CHttpDownload client;
    ASSERT_TRUE(client.SetUrl("http://127.0.0.1:" + std::to_string(peer.Port()) + "/a"));
    // The fourth value, 500 ms, bounds the whole header, while the 2000 ms per read is never
    // reached by the trickle.
    client.SetTimeouts(2000, 2000, 2000, 500);  // every byte within the read time-out
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.SendRequest(), kHttpNetFailure);
    const auto took = std::chrono::steady_clock::now() - start;
    // At least 450 ms, a little timer slack below 500, and well under the 2000 ms read time-out.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

// A resolver that never answers holds the exchange no longer than the connect time-out.
TEST_F(HttpExchangeTest, ANameLookupWithoutAnswerEndsAtTheConnectTimeOut) {
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    int waiting = 0;
    // The lookup blocks until the test opens it, counting itself in waiting, then fails with
    // EAI_AGAIN.
    platform::SetHostLookupForTesting([&](const std::string&, in_addr*) {
        std::unique_lock<std::mutex> hold(lock);
        ++waiting;
        released.wait(hold, [&] { return open; });
        --waiting;
        released.notify_all();
        return EAI_AGAIN;
    });
    CHttpDownload client;
    ASSERT_TRUE(client.SetUrl("http://updates.example/a"));
    // A 300 ms connect time-out, the first value; the result must come before 2000 ms although the
    // lookup is still blocked.
    client.SetTimeouts(300, 2000, 2000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.SendRequest(), kHttpNetFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    {
        std::unique_lock<std::mutex> hold(lock);
        open = true;
        released.notify_all();
        // The blocked lookup must leave before the test returns, since it holds references to
        // these locals.
        released.wait(hold, [&] { return waiting == 0; });
    }
    // Restores the normal lookup.
    platform::SetHostLookupForTesting(nullptr);
}

// Only a body that would be written can lack room; a huge length on an error answer, or a
// free space that cannot be read, is no full disk.
TEST_F(HttpExchangeTest, ALengthAboveTheFreeSpaceIsRefusedAsDiskFull) {
    const struct {
        const char* answer;
        bool spaceKnown;
        int result;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true, kHttpDiskFull},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 1000000000000\r\n\r\n", true, kHttpFailure},
        {"HTTP/1.1 503 Busy\r\nContent-Length: 1000000000000\r\n\r\n", true, kHttpNetFailure},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false, kHttpOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Reports 999 free bytes, one short of the 1000 announced; known false stands for a free
        // space that cannot be read.
        SetFreeDiskSpaceProbe([known = c.spaceKnown](std::uint64_t* bytes) {
            *bytes = 999;
            return known;
        });
        ScriptedPeer peer({c.answer});
        CHttpDownload client;
        Prepare(&client, peer.Url("/a"), -1);
        // Only the 200 with room known fails as disk full; a 404 or 503 is judged by its status,
        // and unknown space lets the body through.
        EXPECT_EQ(client.SendRequest(), c.result);
    }
    SetFreeDiskSpaceProbe(nullptr);
}

}  // namespace
}  // namespace ovix::updater
