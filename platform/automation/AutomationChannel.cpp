/*
 * Carries framed dispatch messages over one socket descriptor that the object owns and puts into
 * non-blocking mode. Send writes a whole frame, and its timeout covers every partial write
 * together. TryReceive hands out messages already buffered before it reads the socket; Receive
 * repeats it and polls for input until one deadline. After Close, Send and Receive report a
 * disconnect and TryReceive reports the channel as closed.
 */
#include "platform/automation/AutomationChannel.h"

#include "platform/sys/Deadline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace ovix::platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Non-blocking mode makes send and recv return EAGAIN instead of stalling, so the loops below can
// poll against a deadline. A failed F_GETFL leaves the descriptor as it was.
CAutomationChannel::CAutomationChannel(int fd) : fd_(fd) {
    if (fd_ >= 0) {
        const int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0) {
            fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

CAutomationChannel::~CAutomationChannel() {
    Close();
}

void CAutomationChannel::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

HResult CAutomationChannel::Send(const DispatchMessage& message, int timeoutMs) {
    if (fd_ < 0) {
        return kRPC_E_DISCONNECTED;
    }
    const std::vector<uint8_t> frame = FrameDispatchMessage(message);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a peer that has gone into an error, which ends as
        // disconnected below, instead of raising SIGPIPE.
        const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd_, POLLOUT, 0};
            const int left = MillisecondsLeft(deadline);
            // A left of 0 means the deadline has passed. A poll that fails or flags an error leads
            // to another send, and that send decides the result.
            if (left == 0 || poll(&pfd, 1, left) == 0) {
                return kRPC_E_TIMEOUT;
            }
            continue;
        }
        return kRPC_E_DISCONNECTED;
    }
    return kS_OK;
}

bool CAutomationChannel::ReadAvailable() {
    uint8_t chunk[4096];
    for (;;) {
        // Each read is capped by the buffer's free space, so bytes beyond what the buffer can hold
        // stay in the socket for a later call.
        const size_t room = buffer_.FreeSpace();
        if (room == 0) {
            return true;  // a whole frame is buffered; Take decides about it
        }
        const ssize_t n = recv(fd_, chunk, room < sizeof chunk ? room : sizeof chunk, 0);
        if (n > 0) {
            buffer_.Append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;  // 0: end of stream; other errors: broken
    }
}

CAutomationChannel::PollResult CAutomationChannel::TryReceive(DispatchMessage& message) {
    if (fd_ < 0) {
        return PollResult::kClosed;
    }
    // Messages already buffered go first, so a peer that wrote and closed is still heard.
    auto taken = buffer_.Take(message);
    if (taken == CDispatchFrameBuffer::TakeResult::kNeedMore) {
        const bool open = ReadAvailable();
        taken = buffer_.Take(message);
        // If the stream has ended but a complete message was buffered, that message is still
        // returned, and the closed state shows on the next call.
        if (taken == CDispatchFrameBuffer::TakeResult::kNeedMore && !open) {
            return PollResult::kClosed;
        }
    }
    switch (taken) {
        case CDispatchFrameBuffer::TakeResult::kMessage:
            return PollResult::kMessage;
        case CDispatchFrameBuffer::TakeResult::kMalformed:
            return PollResult::kMalformed;
        default:
            return PollResult::kNothing;
    }
}

HResult CAutomationChannel::Receive(DispatchMessage& message, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        switch (TryReceive(message)) {
            case PollResult::kMessage:
                return kS_OK;
            case PollResult::kClosed:
                return kRPC_E_DISCONNECTED;
            case PollResult::kMalformed:
                return kRPC_E_INVALID_DATAPACKET;
            case PollResult::kNothing:
                break;
        }
        pollfd pfd{fd_, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            return kRPC_E_TIMEOUT;
        }
        // A poll interrupted by a signal goes round the loop again with whatever time is then
        // left.
        const int ready = poll(&pfd, 1, left);
        if (ready == 0) {
            return kRPC_E_TIMEOUT;
        }
        if (ready < 0 && errno != EINTR) {
            return kRPC_E_DISCONNECTED;
        }
    }
}

}  // namespace ovix::platform
