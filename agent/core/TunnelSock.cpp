#include "agent/core/TunnelSock.h"

#include <sys/socket.h>

#include <mutex>
#include <system_error>

#include "agent/core/AgentLogText.h"
#include "agent/core/BoundedJoin.h"
#include "agent/core/SocketTrace.h"
#include "agent/core/TunnelFrame.h"
#include "platform/net/SocketCalls.h"
#include "platform/net/WinsockError.h"

namespace ovix::agent {

CTunnelSock::CTunnelSock(ITunnelOwner* owner) : owner_(owner) {
    SetBufferSize(kBufferSize);
}

// Every worker ends before the queue, the assembler and the owner link are gone.
CTunnelSock::~CTunnelSock() {
    StopDispatch();
    CTunnelSock::Close();
}

int CTunnelSock::Open() {
    CLockGuard guard(stateLock_);
    closing_.store(false);
    deadConnection_.store(false);
    SetLiveness(liveness_);
    return CTCPClientSock::Open();
}

void CTunnelSock::SetDeliveryBounds(const platform::TcpLiveness& liveness, int stallLimitMs) {
    CLockGuard guard(stateLock_);
    liveness_ = liveness;
    stallLimitMs_.store(stallLimitMs);
}

int CTunnelSock::Connect(std::string_view host, std::uint16_t port) {
    {
        CLockGuard guard(stateLock_);
        if (connectsRefused_) {
            return -2;
        }
        // Nobody waits on the event now, and it is only signalled under stateLock_ while a
        // connect is pending, so no stop meant for this connect is lost.
        connectStop_.Clear();
        connectCancelled_ = false;
        connectPending_ = true;
    }
    // The lookup and the connect wait without the lock; Close wakes them through
    // connectStop_ and waits here for the socket to be free again.
    const int connected = ConnectUnarmed(host, port, connectStop_.Fd());
    CLockGuard guard(stateLock_);
    connectPending_ = false;
    connectEnded_.notify_all();
    if (connected != 0) {
        return connected;
    }
    if (connectCancelled_) {
        // Connected just as a stop came: the stop wins, its Close follows.
        SetRemotePort(0);
        return -2;
    }
    {
        // SIP carried over from a dead connection is only worth sending while fresh.
        CLockGuard queueGuard(queueLock_);
        if (!sendQueue_.empty() && std::chrono::steady_clock::now() - brokenAt_ >
                                       std::chrono::milliseconds(kCarryLimitMs)) {
            sendQueue_.clear();
            queuedBytes_ = 0;
        }
    }
    const int started = StartSendThread();
    if (started != 0) {
        CTCPClientSock::Close();
        return started;
    }
    connected_.store(true);
    // Armed last: a server that hangs up at once is then handled by the poll thread
    // after the connection is complete, and its teardown is the last word.
    ArmPoll(true);
    return 0;
}

void CTunnelSock::RefuseConnects(bool refuse) {
    CLockGuard guard(stateLock_);
    connectsRefused_ = refuse;
    if (refuse && connectPending_) {
        connectCancelled_ = true;
        connectStop_.Signal();
    }
}

int CTunnelSock::Close() {
    return CloseSocket(true);
}

int CTunnelSock::CloseSocket(bool dropQueue) {
    std::unique_lock<CLock> guard(stateLock_);
    closing_.store(true);
    if (connectPending_) {
        // The pending connect leaves at once; wait for it, so the socket it still uses
        // is not closed under it.
        connectCancelled_ = true;
        connectStop_.Signal();
        connectEnded_.wait(guard, [this] { return !connectPending_; });
    }
    // Wake both threads that use the socket and end them before the descriptor is
    // given back, so neither can touch a number the system has reused.
    ArmPoll(false);
    ShutdownSocket();
    StopPoll();
    StopSendThread();
    const int closed = CBaseSock::Close();
    if (dropQueue) {
        ClearQueue();
    }
    // Bytes of a frame cut off by the close must not be joined with the next
    // connection's first bytes.
    assembler_.ClearPending();
    connected_.store(false);
    return closed;
}

int CTunnelSock::Enqueue(const std::uint8_t* bytes, std::size_t length) {
    if (length > kBufferSize) {
        return -1;
    }
    if (bytes == nullptr || length == 0) {
        return -2;
    }
    {
        CLockGuard guard(queueLock_);
        // Checked under the queue lock: a frame is either refused, or queued before the
        // stopping SendThread's queue is emptied.
        if (!sendRunning_.load()) {
            return -1;
        }
        if (!sendQueue_.empty() || writing_) {
            if (queuedBytes_ + length + kQueueEntryCost > kMaxQueuedBytes) {
                return -4;
            }
            sendQueue_.push_back({CDataBuffer(bytes, length)});
            queuedBytes_ += length + kQueueEntryCost;
            queueChanged_.notify_all();
            return 0;
        }
        // Nothing waits before this frame: write it from this thread. Whoever holds the
        // writer's turn is the only one on the socket, so frames never interleave, and the
        // SendThread (and a stop) wait for the turn to end before they touch the socket.
        writing_ = true;
    }
    const long sent = Send(bytes, static_cast<long>(length), MSG_DONTWAIT);
    const std::size_t written = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    {
        CLockGuard guard(queueLock_);
        writing_ = false;
        if (written < length) {
            // The rest goes first; the SendThread finishes it (or meets the error again
            // and gives the connection up).
            sendQueue_.push_front({CDataBuffer(bytes, length), written});
            queuedBytes_ += length + kQueueEntryCost;
        }
    }
    queueChanged_.notify_all();
    return 0;
}

std::size_t CTunnelSock::QueuedCount() {
    CLockGuard guard(queueLock_);
    return sendQueue_.size();
}

std::size_t CTunnelSock::QueuedBytes() {
    CLockGuard guard(queueLock_);
    return queuedBytes_;
}

int CTunnelSock::OnReceive(long length, const std::uint8_t* bytes) {
    if (length > 0) {
        // While the dispatch worker runs and has nothing, packets are handled on this thread
        // (the packet's way to the softphone then has no thread hand-off).
        const bool dispatching = owner_ != nullptr && owner_->OnPacketNeverWaits() &&
                                 dispatchRunning_.load() && !dispatchStop_.load();
        assembler_.Feed(bytes, static_cast<std::size_t>(length), dispatching ? this : nullptr);
        return 0;
    }
    // The connection is broken (peer closed, a read failed, the system gave up delivering
    // or the SendThread gave it up). This runs on the poll thread, which ends right after;
    // the DispatchThread keeps running.
    PollWillEnd();
    if (closing_.load()) {
        return -1;  // a deliberate Close shut the socket and does the rest itself
    }
    const int error = platform::TakeSocketError(Socket());
    TearDownBroken(deadConnection_.load() || error == platform::kWsaETIMEDOUT);
    return -1;
}

void CTunnelSock::TearDownBroken(bool dead) {
    SetRemotePort(0);
    ArmPoll(false);
    ShutdownSocket();
    StopSendThread();
    if (dead) {
        // Nothing more can be delivered: reset instead of leaving the unsent bytes to the
        // system for its quarter of an hour of retries.
        platform::SetResetOnClose(Socket());
        SocketTrace("CTunnelSock::PollThread - the connection could not deliver; closed\r\n");
    }
    CBaseSock::Close();
    ClearQueue(dead);
    assembler_.ClearPending();
    if (owner_ != nullptr) {
        owner_->Log(logtext::kTunnelBroken);
    }
    connected_.store(false);
}

int CTunnelSock::StartSendThread() {
    CLockGuard threadGuard(sendThreadLock_);
    if (sendThread_.joinable()) {
        // A SendThread that ended after a write error: collect it before the next one.
        sendThread_.join();
    }
    {
        CLockGuard guard(queueLock_);
        sendStop_.store(false);
        sendRunning_.store(true);  // set before the start, so Enqueue accepts at once
    }
    try {
        sendThread_ = std::thread(&CTunnelSock::SendThread, this);
    } catch (const std::system_error&) {
        sendRunning_.store(false);
        return -1;
    }
    return 0;
}

void CTunnelSock::StopSendThread() {
    CLockGuard threadGuard(sendThreadLock_);
    {
        CLockGuard guard(queueLock_);
        sendStop_.store(true);
        sendRunning_.store(false);  // no new frame, and so no new direct write
    }
    queueChanged_.notify_all();
    BoundedJoin(sendThread_, sendRunning_, "CTunnelSock::SendThread");
    // A direct write never waits (MSG_DONTWAIT); the socket is closed only after it.
    std::unique_lock<CLock> guard(queueLock_);
    queueChanged_.wait(guard, [this] { return !writing_; });
}

void CTunnelSock::ClearQueue(bool keepSip) {
    std::deque<QueuedFrame> dropped;  // freed outside the lock
    CLockGuard guard(queueLock_);
    dropped.swap(sendQueue_);
    queuedBytes_ = 0;
    if (!keepSip) {
        return;
    }
    brokenAt_ = std::chrono::steady_clock::now();
    for (QueuedFrame& frame : dropped) {
        const CDataBuffer& bytes = frame.bytes;
        if (bytes.Length() > 2 && bytes.Data()[2] == kFrameTypeSip) {
            queuedBytes_ += bytes.Length() + kQueueEntryCost;
            // The new connection's stream starts with the whole frame.
            sendQueue_.push_back({std::move(frame.bytes)});
        }
    }
}

bool CTunnelSock::PauseUnlessSendStop(int ms) {
    std::unique_lock<CLock> guard(queueLock_);
    return queueChanged_.wait_for(guard, std::chrono::milliseconds(ms),
                                  [this] { return sendStop_.load(); });
}

void CTunnelSock::SendThread() {
    for (;;) {
        QueuedFrame* front = nullptr;
        {
            std::unique_lock<CLock> guard(queueLock_);
            // Idle: sleep until a frame waits and no direct write is under way, or the stop
            // is set; Enqueue and StopSendThread change these under queueLock_ and notify.
            queueChanged_.wait(
                guard, [this] { return sendStop_.load() || (!writing_ && !sendQueue_.empty()); });
            if (sendStop_.load()) {
                break;
            }
            // The front stays in the queue while it is written; only the writer removes it,
            // and pushes at the back keep it where it is.
            writing_ = true;
            front = &sendQueue_.front();
        }
        const WriteResult result = WriteFrame(*front);
        const int error = platform::LastSocketError();
        {
            CLockGuard guard(queueLock_);
            writing_ = false;
            if (result == WriteResult::kWritten) {
                queuedBytes_ -= front->bytes.Length() + kQueueEntryCost;
                sendQueue_.pop_front();
            }
        }
        queueChanged_.notify_all();
        if (result == WriteResult::kStopped) {
            break;
        }
        if (result != WriteResult::kWritten) {
            GiveUpConnection(result, error);
            break;
        }
    }
    sendRunning_.store(false);
}

CTunnelSock::WriteResult CTunnelSock::WriteFrame(QueuedFrame& frame) {
    const CDataBuffer& bytes = frame.bytes;
    using Clock = std::chrono::steady_clock;
    Clock::time_point progressAt = Clock::now();
    const auto stallLimit = std::chrono::milliseconds(stallLimitMs_.load());
    while (frame.written < bytes.Length()) {
        // Never blocks: a full socket buffer is waited out in 2 ms pauses, so a stop is
        // never stuck behind a server that does not read.
        const long sent = Send(bytes.Data() + frame.written,
                               static_cast<long>(bytes.Length() - frame.written), MSG_DONTWAIT);
        if (sent > 0) {
            frame.written += static_cast<std::size_t>(sent);
            progressAt = Clock::now();
            if (frame.written < bytes.Length() && PauseUnlessSendStop(kBackOffMs)) {
                return WriteResult::kStopped;
            }
            continue;
        }
        if (sendStop_.load()) {
            return WriteResult::kStopped;
        }
        const int error = platform::LastSocketError();
        if (sent < 0 && (error == platform::kWsaENOBUFS || error == platform::kWsaEWOULDBLOCK)) {
            if (Clock::now() - progressAt >= stallLimit) {
                return WriteResult::kStalled;
            }
            PauseUnlessSendStop(kBackOffMs);
            continue;
        }
        return WriteResult::kFailed;
    }
    return WriteResult::kWritten;
}

void CTunnelSock::GiveUpConnection(WriteResult result, int error) {
    if (result == WriteResult::kStalled) {
        SocketTrace("CTunnelSock::SendThread - no byte written for %d ms\r\n",
                    stallLimitMs_.load());
    }
    deadConnection_.store(result == WriteResult::kStalled || error == platform::kWsaETIMEDOUT);
    // The poll thread sees the hang-up and tears the connection down (it joins this thread,
    // which ends right after).
    ShutdownSocket();
}

int CTunnelSock::StartDispatch() {
    if (dispatchRunning_.load()) {
        return 0;
    }
    if (dispatchThread_.joinable()) {
        dispatchThread_.join();
    }
    // Packets cut after the last stop (the connection still read until it was closed)
    // belong to the earlier relay; no worker runs, so they can go.
    assembler_.ClearReady();
    dispatchStop_.store(false);
    dispatchRunning_.store(true);
    try {
        dispatchThread_ = std::thread(&CTunnelSock::DispatchThread, this);
    } catch (const std::system_error&) {
        dispatchRunning_.store(false);
        return -1;
    }
    return 0;
}

void CTunnelSock::StopDispatch() {
    if (!dispatchThread_.joinable()) {
        return;
    }
    dispatchStop_.store(true);
    assembler_.WakeWaiters();
    BoundedJoin(dispatchThread_, dispatchRunning_, "CTunnelSock::DispatchThread");
    // The worker has ended, so nothing holds the front packet any more.
    assembler_.ClearReady();
}

void CTunnelSock::HandlePacket(const TunnelPacket& packet) {
    // A stop of the dispatch worker drops what it had not handled; so does this.
    if (owner_ != nullptr && !dispatchStop_.load()) {
        owner_->OnPacket(packet);
    }
}

void CTunnelSock::DispatchThread() {
    while (!dispatchStop_.load()) {
        // Idle: sleep until a packet is cut or StopDispatch sets the flag and wakes us.
        if (!assembler_.WaitForReady(dispatchStop_)) {
            continue;
        }
        if (const TunnelPacket* packet = assembler_.Front()) {
            if (owner_ != nullptr) {
                owner_->OnPacket(*packet);
            }
            assembler_.PopFront();
        }
    }
    dispatchRunning_.store(false);
}

}  // namespace ovix::agent
