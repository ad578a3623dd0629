// Fuzz target for the response side of one exchange: the header reader (lines of any length,
// the size bound), the judgement (status line, header names, lengths, dates) and redirects.
// The input's first byte chooses the request (bit 0: a Range request from byte 500 on); the
// rest is what the server answers, fed through a socket pair and closed after it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "updater/http/FreeDiskSpace.h"
#include "updater/http/HttpDownload.h"

namespace {

using ovix::updater::CHttpDownload;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "HeaderFuzz: %s\n", what);
        std::abort();
    }
}

constexpr std::int64_t kRangeStart = 500;
constexpr int kSendBuffer = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const bool probeSet = [] {
        ovix::updater::SetFreeDiskSpaceProbe([](std::uint64_t* bytes) {
            *bytes = std::uint64_t{1} << 40;
            return true;
        });
        return true;
    }();
    (void)probeSet;
    const std::int64_t rangeStart = (data[0] & 1) != 0 ? kRangeStart : 0;

    int ends[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
            "socketpair");
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    const char* answer = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    Require(length == 0 ||
                ::send(ends[1], answer, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length),
            "the whole answer fits the socket pair");
    ::shutdown(ends[1], SHUT_WR);

    CHttpDownload client;
    Require(client.SetUrl("http://updates.example/x/y/a.bin"), "start URL");
    client.SetTimeouts(100, 100, 100, 1000);
    const int result = client.ReceiveResponseOn(ends[0], rangeStart);
    ::close(ends[1]);

    Require(result >= 0 && result <= 4, "result in range");
    Require(client.HeaderText().size() <= CHttpDownload::kMaxHeaderLength, "header bounded");
    Require(client.HeaderText().find("\r\n\r\n") == std::string::npos,
            "the blank line never inside the header");
    if (result == ovix::updater::kHttpOk) {
        Require(client.ContentLength() >= 0, "no negative length");
        if (client.Appending()) {
            Require(rangeStart > 0, "appending only after a Range request");
            Require(client.TotalSize() == client.BytesDone() + client.ContentLength(),
                    "total of a continued file");
        } else {
            Require(client.TotalSize() == client.ContentLength(), "total of a whole file");
            Require(client.BytesDone() == 0 || rangeStart > 0, "bytes done only after a Range");
        }
    }
    if (result == ovix::updater::kHttpRedirect) {
        Require(!client.Host().empty(), "redirect names a host");
        Require(!client.Path().empty() && client.Path()[0] == '/', "redirect path from the root");
    }
    return 0;
}
