#include "agent/core/FrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "agent/core/TunnelFrame.h"
#include "platform/sys/FreeMemory.h"

namespace ovix::agent {

// The bytes being cut: the kept bytes of an unfinished frame followed by the new chunk,
// read as one run without copying them together.
class CFrameAssembler::Run {
public:
    Run(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* tail,
        std::size_t tailSize)
        : head_(head), headSize_(headSize), tail_(tail), tailSize_(tailSize) {}

    std::size_t Size() const { return headSize_ + tailSize_; }

    std::uint8_t At(std::size_t offset) const {
        return offset < headSize_ ? head_[offset] : tail_[offset - headSize_];
    }

    void CopyOut(std::size_t offset, std::size_t count, std::uint8_t* out) const {
        if (offset < headSize_) {
            const std::size_t fromHead = std::min(count, headSize_ - offset);
            std::memcpy(out, head_ + offset, fromHead);
            out += fromHead;
            count -= fromHead;
            offset = headSize_;
        }
        if (count > 0) {
            std::memcpy(out, tail_ + (offset - headSize_), count);
        }
    }

private:
    const std::uint8_t* head_;
    std::size_t headSize_;
    const std::uint8_t* tail_;
    std::size_t tailSize_;
};

void CFrameAssembler::Feed(const std::uint8_t* bytes, std::size_t length,
                           IPacketHandler* handleNow) {
    if (bytes == nullptr || length == 0) {
        return;
    }
    handleNow_ = handleNow;
    Cut(Run(pending_.data(), pending_.size(), bytes, length));
    handleNow_ = nullptr;
}

void CFrameAssembler::Cut(const Run& run) {
    const std::size_t total = run.Size();
    // The big-endian Port field of the frame that starts at offset.
    const auto portAt = [&run](std::size_t offset) {
        return static_cast<std::uint16_t>((run.At(offset + 3) << 8) | run.At(offset + 4));
    };
    std::size_t offset = 0;
    while (offset < total) {
        const std::size_t n = total - offset;
        if (n < kFrameHeaderSize) {
            break;  // keep the start of a header
        }
        const std::size_t length = (std::size_t{run.At(offset)} << 8) | run.At(offset + 1);
        const std::size_t frameSize = length + kFrameLengthFieldSize;
        if (n == kFrameHeaderSize) {
            if (length > kFrameLengthOverhead) {
                break;  // a header whose payload has not arrived yet
            }
            // A run of exactly one header without payload is consumed whole, also when
            // its Length is malformed (0, 1 or 2).
            const PacketKind kind = PacketKindFromFrameType(run.At(offset + 2));
            if (kind == kPacketOther) {
                unknownType_.fetch_add(1);
            } else if (HasRoomFor(0)) {
                TunnelPacket packet;
                packet.kind = kind;
                packet.port = portAt(offset);
                AppendReady(std::move(packet));
            }
            offset = total;
            break;
        }
        if (n < frameSize) {
            break;  // the frame continues in a later chunk
        }
        const PacketKind kind = PacketKindFromFrameType(run.At(offset + 2));
        const std::size_t payloadLength =
            length > kFrameLengthOverhead ? length - kFrameLengthOverhead : 0;
        if (kind == kPacketOther) {
            unknownType_.fetch_add(1);
        } else if (HasRoomFor(payloadLength)) {
            TunnelPacket packet;
            packet.kind = kind;
            packet.port = portAt(offset);
            if (payloadLength > 0) {
                packet.payloadLength = static_cast<std::int32_t>(payloadLength);
                packet.payload = std::make_unique<std::uint8_t[]>(payloadLength + 1);  // zeroed
                run.CopyOut(offset + kFrameHeaderSize, payloadLength, packet.payload.get());
            }
            AppendReady(std::move(packet));
        }
        // A malformed Length below 3 resumes inside the header it came from.
        offset += frameSize;
    }

    // Keep what is left of an unfinished frame; it may start in the old kept bytes.
    std::vector<std::uint8_t> rest(total - offset);
    if (!rest.empty()) {
        run.CopyOut(offset, rest.size(), rest.data());
    }
    pending_ = std::move(rest);
}

namespace {

// What a packet's payload holds in memory: its bytes and the zero byte after them.
std::size_t HeldBytes(std::size_t payloadLength) {
    return payloadLength > 0 ? payloadLength + 1 : 0;
}

}  // namespace

bool CFrameAssembler::HasRoomFor(std::size_t payloadLength) {
    CLockGuard guard(readyLock_);
    if (ready_.size() >= kMaxReadyPackets ||
        readyBytes_ + HeldBytes(payloadLength) > kMaxReadyBytes) {
        dropped_.fetch_add(1);
        return false;
    }
    return true;
}

bool CFrameAssembler::NothingReady() {
    CLockGuard guard(readyLock_);
    return ready_.empty();
}

void CFrameAssembler::AppendReady(TunnelPacket packet) {
    // Only this thread appends: an empty list stays empty until this packet is handled.
    if (handleNow_ != nullptr && NothingReady()) {
        handleNow_->HandlePacket(packet);
        return;
    }
    {
        CLockGuard guard(readyLock_);
        readyBytes_ += HeldBytes(static_cast<std::size_t>(packet.payloadLength));
        peakBytes_ = std::max(peakBytes_, readyBytes_);
        ready_.push_back(std::move(packet));
    }
    readyChanged_.notify_one();
}

std::size_t CFrameAssembler::ReadyCount() {
    CLockGuard guard(readyLock_);
    return ready_.size();
}

std::size_t CFrameAssembler::ReadyBytes() {
    CLockGuard guard(readyLock_);
    return readyBytes_;
}

TunnelPacket* CFrameAssembler::Front() {
    CLockGuard guard(readyLock_);
    // std::deque keeps references to its elements valid across push_back.
    return ready_.empty() ? nullptr : &ready_.front();
}

void CFrameAssembler::PopFront() {
    bool drained = false;
    {
        TunnelPacket removed;  // freed outside the lock, before memory goes back
        CLockGuard guard(readyLock_);
        if (ready_.empty()) {
            return;
        }
        removed = std::move(ready_.front());
        ready_.pop_front();
        readyBytes_ -= HeldBytes(static_cast<std::size_t>(removed.payloadLength));
        if (ready_.empty() && peakBytes_ >= kReturnMemoryBytes) {
            peakBytes_ = 0;
            drained = true;
        }
    }
    if (drained) {
        platform::ReturnFreeMemory();
    }
}

bool CFrameAssembler::WaitForReady(std::chrono::milliseconds timeout,
                                   const std::atomic<bool>& stop) {
    std::unique_lock<CLock> guard(readyLock_);
    return readyChanged_.wait_for(guard, timeout, [&] { return !ready_.empty() || stop.load(); }) &&
           !ready_.empty();
}

bool CFrameAssembler::WaitForReady(const std::atomic<bool>& stop) {
    std::unique_lock<CLock> guard(readyLock_);
    readyChanged_.wait(guard, [&] { return !ready_.empty() || stop.load(); });
    return !ready_.empty();
}

void CFrameAssembler::WakeWaiters() {
    { CLockGuard guard(readyLock_); }  // a waiter between its check and its wait sees the flag
    readyChanged_.notify_all();
}

void CFrameAssembler::ClearPending() {
    pending_.clear();
    pending_.shrink_to_fit();
}

void CFrameAssembler::ClearReady() {
    bool drained = false;
    {
        std::deque<TunnelPacket> removed;
        CLockGuard guard(readyLock_);
        removed.swap(ready_);
        readyBytes_ = 0;
        drained = peakBytes_ >= kReturnMemoryBytes;
        peakBytes_ = 0;
    }
    if (drained) {
        platform::ReturnFreeMemory();
    }
}

}  // namespace ovix::agent
