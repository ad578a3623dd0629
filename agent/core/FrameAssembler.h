// Cuts the byte stream read from the tunnel connection into TunnelPackets.
//
// Feed runs on the tunnel's poll thread only, so the bytes of an unfinished frame need
// no lock. The ready list is shared with the dispatch worker, which reads the front
// packet, handles it and only then removes it; nothing else removes the front while
// the worker runs.
//
// Whole frames inside a chunk are cut in place. Only when a frame spans chunks are its
// bytes kept and joined, so the kept bytes never exceed one frame (at most 65537 bytes).
// Frames of an unknown type are passed over before anything is copied: nobody would
// handle them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "agent/core/Lock.h"
#include "agent/core/TunnelPacket.h"

namespace ovix::agent {

// Takes a packet on the feeding thread, when nothing waits before it in the ready list.
class IPacketHandler {
public:
    virtual ~IPacketHandler() = default;
    virtual void HandlePacket(const TunnelPacket& packet) = 0;
};

class CFrameAssembler {
public:
    // The ready list is bounded by count and by the payload bytes it holds. A packet cut
    // while either bound is reached is dropped (counted): the newest, since the front may
    // be in the dispatch worker's hands and refusing the new one costs no copy, so a
    // server that floods the agent costs it the least. Media that waits behind a full
    // list is too late for the softphone either way.
    static constexpr std::size_t kMaxReadyPackets = 4096;
    static constexpr std::size_t kMaxReadyBytes = std::size_t{4} << 20;
    // When a list that held at least this much runs empty, the freed memory goes back to
    // the system, so a flood that is over does not leave the process at its peak size.
    static constexpr std::size_t kReturnMemoryBytes = std::size_t{1} << 20;

    CFrameAssembler() = default;
    CFrameAssembler(const CFrameAssembler&) = delete;
    CFrameAssembler& operator=(const CFrameAssembler&) = delete;

    // Appends every frame completed by this chunk to the ready list, in stream order.
    // A null chunk or a length of 0 is ignored. Poll thread only. With handleNow, a packet
    // cut while the ready list is empty (so nothing is waiting or being handled before it)
    // is handed to it at once on this thread: no hand-off to the dispatch worker and no
    // wake-up of it, and the order stays the stream's.
    void Feed(const std::uint8_t* bytes, std::size_t length, IPacketHandler* handleNow = nullptr);

    std::size_t ReadyCount();
    // Payload bytes held by the ready list (each payload with its zero byte).
    std::size_t ReadyBytes();
    // The front packet, or null when the list is empty. It stays valid until PopFront.
    TunnelPacket* Front();
    // Removes and frees the front packet (nothing when empty).
    void PopFront();
    // Waits up to timeout until a packet is ready or stop is set. True when one is ready.
    bool WaitForReady(std::chrono::milliseconds timeout, const std::atomic<bool>& stop);
    // Waits without a time-out until a packet is ready or stop is set. True when one is
    // ready. Whoever sets stop must call WakeWaiters afterwards.
    bool WaitForReady(const std::atomic<bool>& stop);
    // Wakes WaitForReady callers, so one that is stopping sees its flag at once.
    void WakeWaiters();

    // Frees the bytes of an unfinished frame. Poll thread, or when no poll thread runs.
    void ClearPending();
    // Frees every ready packet. Only when the dispatch worker has ended.
    void ClearReady();

    // Bytes kept of an unfinished frame (poll thread only).
    std::size_t PendingSize() const { return pending_.size(); }
    // Packets dropped because the ready list was full.
    std::size_t DroppedCount() const { return dropped_.load(); }
    // Frames of an unknown type passed over.
    std::size_t UnknownTypeCount() const { return unknownType_.load(); }

private:
    class Run;
    void Cut(const Run& run);
    // True when a packet with this payload fits; otherwise counts it as dropped. Only the
    // poll thread appends, so the room stays until it appends.
    bool HasRoomFor(std::size_t payloadLength);
    void AppendReady(TunnelPacket packet);
    // True when the ready list is empty, so a packet may be handled now on the feeding thread.
    bool NothingReady();

    // Bytes of a frame that is not complete yet; poll thread only.
    std::vector<std::uint8_t> pending_;
    IPacketHandler* handleNow_ = nullptr;  // poll thread only, during Feed
    CLock readyLock_;
    std::condition_variable_any readyChanged_;  // signalled under readyLock_
    std::deque<TunnelPacket> ready_;            // guarded by readyLock_
    std::size_t readyBytes_ = 0;                // guarded by readyLock_
    std::size_t peakBytes_ = 0;  // guarded by readyLock_: most held since memory went back
    std::atomic<std::size_t> dropped_{0};
    std::atomic<std::size_t> unknownType_{0};
};

}  // namespace ovix::agent
