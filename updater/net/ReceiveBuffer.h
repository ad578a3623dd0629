// A ring of received bytes over one connected socket, handed out as single bytes, lines or
// blocks. The socket is not owned: dropping the buffer leaves it open.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace ovix::updater {

class CReceiveBuffer {
public:
    static constexpr int kNoByte = 256;

    // None when the socket is -1 or the size is not positive.
    static std::unique_ptr<CReceiveBuffer> Create(int socket, int size);

    // One receive of at most the free space; the bytes added, or 0 / -1 when none came.
    long FillBuffer(int timeoutMs);
    // 0-255, or kNoByte when no byte can be had.
    int GetByte(int timeoutMs);
    // Reads up to a line feed into `destination` (at most length - 1 bytes, always closed
    // with a zero). A line feed and a carriage return right before it are dropped. *status:
    // 0 line complete, 1 cut at the destination's size, -1 no more bytes. Result 0, or -1
    // when no more bytes came.
    int ReadLine(char* destination, int length, int* status, int timeoutMs);
    // The bytes held, up to `length`; when none are held, what one receive straight into
    // `destination` brings (up to `length`). 0 when nothing came.
    long ReadBlock(char* destination, long length, int timeoutMs);

    int Count() const { return count_; }

    // Caps every later receive: a wait never goes past `deadline`, and once it has passed a
    // receive fails at once with 10060 (timed out). Bounds a whole exchange that is made of
    // many reads, each of which is bounded on its own. None lifts the cap.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        deadline_ = deadline;
    }

private:
    CReceiveBuffer(int socket, int size);
    // One receive, its wait capped by the deadline when one is set.
    long Receive(char* destination, long length, int timeoutMs);

    int socket_;
    int size_;
    std::vector<char> data_;
    int count_ = 0;
    int readPosition_ = 0;
    int writePosition_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace ovix::updater
