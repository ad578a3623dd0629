// The one TCP connection to the tunnel server.
//
// A frame is written at once by the thread that hands it over when nothing waits before
// it (no hand-off, no wake-up on the way out); otherwise it joins a send queue, bounded by
// bytes, that the SendThread writes. The bytes that come in are read by the poll thread, cut by the
// CFrameAssembler and handed one packet at a time to the owner by the DispatchThread. The
// DispatchThread runs from relay start to relay stop, independent of the connection.
//
// Open and Close are serialised among the calling threads (the SIP listener's worker and
// the window's thread); Connect runs on one thread at a time and holds no lock while it
// waits, so a Close (relay stop, disconnect) ends a pending connect at once instead of
// waiting for it. The poll thread handles a broken connection itself.
//
// A connection that cannot deliver is given up: the system's delivery bound and keep-alive
// (TcpLiveness) end one whose packets the path silently drops, and the SendThread ends one
// that took no byte for kStallLimitMs while frames waited. Then, as after any break, the
// next SIP datagram reconnects; the SIP frames still waiting travel on the new connection
// (within kCarryLimitMs), waiting RTP is stale and dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <thread>

#include "agent/core/DataBuffer.h"
#include "agent/core/FrameAssembler.h"
#include "agent/core/ITunnelOwner.h"
#include "agent/core/Lock.h"
#include "agent/core/TCPClientSock.h"
#include "agent/core/WakeEvent.h"
#include "platform/net/SocketCalls.h"

namespace ovix::agent {

class CTunnelSock final : public CTCPClientSock, private IPacketHandler {
public:
    // Bounds one read and one queued frame.
    static constexpr std::uint16_t kBufferSize = 8192;
    // Bytes of the frames waiting to be written, each charged kQueueEntryCost besides its
    // own bytes; more are refused.
    static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
    static constexpr std::size_t kQueueEntryCost = 64;
    // No byte written for this long while frames wait: the connection is given up.
    static constexpr int kStallLimitMs = 15000;
    // SIP that waited on a dead connection goes on the next one only if that one comes
    // within this (a softphone gives a transaction up after 32 s).
    static constexpr int kCarryLimitMs = 32000;
    // Back-off after a partial write or a full socket buffer. Frames are otherwise
    // written and handed on as fast as they come: a fixed pause per frame would cap the
    // rate below what a couple of calls need.
    static constexpr int kBackOffMs = 2;

    // owner receives packets and the broken-connection log line; it is not owned.
    explicit CTunnelSock(ITunnelOwner* owner);
    ~CTunnelSock() override;

    int Open() override;
    // Connects and starts the SendThread; 0 when connected, else the Connect error
    // (the caller closes the connection). -2 when a Close or RefuseConnects ended it.
    int Connect(std::string_view host, std::uint16_t port) override;
    // Ends a pending Connect, then closes the socket, stops the poll thread and the
    // SendThread, drops queued frames and the bytes of an unfinished received frame.
    // Logs nothing.
    int Close() override;
    // Close after a connection attempt that failed: SIP carried over from a dead connection
    // stays for the next attempt.
    int CloseAttempt() { return CloseSocket(false); }
    // While refused, Connect fails at once and a pending one ends: the relay's stop sets
    // it before it joins the SIP listener's worker, which may be connecting.
    void RefuseConnects(bool refuse);

    // Writes one frame now when nothing waits before it, else queues a copy: -1 when longer
    // than 8192 bytes or not connected (no SendThread), -2 for no bytes, -4 when the queue
    // is full; 0 when written or queued.
    int Enqueue(const std::uint8_t* bytes, std::size_t length);
    bool IsConnected() const { return connected_.load(); }
    std::size_t QueuedCount();
    std::size_t QueuedBytes();

    // Delivery bounds of the next connections; tests shorten them. stallLimitMs bounds a
    // write that makes no progress.
    void SetDeliveryBounds(const platform::TcpLiveness& liveness, int stallLimitMs);

    // 0 when started or already running, -1 when the thread cannot be started. A start
    // drops packets left from before it, so they never reach the next relay's peers.
    int StartDispatch();
    // Stops the DispatchThread (bounded) and drops packets cut but not handled.
    void StopDispatch();
    bool DispatchRunning() const { return dispatchRunning_.load(); }
    bool SendRunning() const { return sendRunning_.load(); }
    // Payload bytes cut and waiting for the DispatchThread.
    std::size_t ReadyBytesForTesting() { return assembler_.ReadyBytes(); }

protected:
    int OnReceive(long length, const std::uint8_t* bytes) override;

private:
    struct QueuedFrame {
        CDataBuffer bytes;
        std::size_t written = 0;  // bytes already on the connection
    };
    enum class WriteResult { kWritten, kStopped, kFailed, kStalled };

    int CloseSocket(bool dropQueue);
    int StartSendThread();
    // Ends the SendThread and waits until no thread writes to the socket.
    void StopSendThread();
    // Drops the waiting frames; with keepSip the SIP frames stay for the next connection.
    void ClearQueue(bool keepSip = false);
    void SendThread();
    // Writes the rest of one frame; kStalled when nothing moved for the stall limit.
    WriteResult WriteFrame(QueuedFrame& frame);
    // The SendThread could not write: shuts the socket down so the poll thread handles the
    // break (the one place that tears a live connection down).
    void GiveUpConnection(WriteResult result, int error);
    // The break handling of the poll thread; dead: the connection could not deliver.
    void TearDownBroken(bool dead);
    // Pauses up to ms; true when the SendThread is told to stop.
    bool PauseUnlessSendStop(int ms);
    void DispatchThread();
    // A packet the poll thread cut while the dispatch worker had nothing: handled at once.
    void HandlePacket(const TunnelPacket& packet) override;

    ITunnelOwner* const owner_;
    CFrameAssembler assembler_;
    CLock stateLock_;  // held by Open, Close and Connect (not while it waits)
    std::condition_variable_any connectEnded_;  // with stateLock_: connectPending_ cleared
    bool connectPending_ = false;               // guarded by stateLock_
    bool connectCancelled_ = false;             // guarded by stateLock_
    bool connectsRefused_ = false;              // guarded by stateLock_
    CWakeEvent connectStop_;  // signalled under stateLock_ to end a pending connect
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};  // a deliberate Close: a hang-up is not logged

    CLock queueLock_;
    std::deque<QueuedFrame> sendQueue_;                 // guarded by queueLock_
    std::size_t queuedBytes_ = 0;                       // guarded by queueLock_
    bool writing_ = false;                              // guarded by queueLock_: a thread writes
    std::chrono::steady_clock::time_point brokenAt_{};  // guarded by queueLock_
    // with queueLock_: frame queued, writer done, or send stop
    std::condition_variable_any queueChanged_;
    std::atomic<bool> deadConnection_{false};  // the SendThread gave the connection up
    platform::TcpLiveness liveness_;           // Open's caller only
    std::atomic<int> stallLimitMs_{kStallLimitMs};
    std::atomic<bool> sendRunning_{false};
    std::atomic<bool> sendStop_{false};  // written under queueLock_
    CLock sendThreadLock_;
    std::thread sendThread_;  // guarded by sendThreadLock_

    std::atomic<bool> dispatchStop_{false};  // set, then the assembler's waiters woken
    std::atomic<bool> dispatchRunning_{false};
    std::thread dispatchThread_;  // relay start/stop caller only
};

}  // namespace ovix::agent
