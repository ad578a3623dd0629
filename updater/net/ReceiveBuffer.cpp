#include "updater/net/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

#include "platform/net/WinsockError.h"
#include "updater/net/NetError.h"
#include "updater/net/SocketPrimitives.h"

namespace ovix::updater {

std::unique_ptr<CReceiveBuffer> CReceiveBuffer::Create(int socket, int size) {
    if (socket == kNoSocket || size <= 0) {
        return nullptr;
    }
    return std::unique_ptr<CReceiveBuffer>(new CReceiveBuffer(socket, size));
}

CReceiveBuffer::CReceiveBuffer(int socket, int size)
    : socket_(socket), size_(size), data_(static_cast<size_t>(size), 0) {}

long CReceiveBuffer::Receive(char* destination, long length, int timeoutMs) {
    if (deadline_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              *deadline_ - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            SetLastNetError(platform::kWsaETIMEDOUT);
            return -1;
        }
        timeoutMs = static_cast<int>(std::min<long long>(timeoutMs, left));
    }
    return RecvWithTimeout(socket_, destination, length, timeoutMs);
}

long CReceiveBuffer::FillBuffer(int timeoutMs) {
    if (count_ == 0) {
        // An empty ring may start over at 0, so the whole of it takes one receive.
        readPosition_ = 0;
        writePosition_ = 0;
    }
    // Received straight into the ring: the free bytes from the write position up to the end
    // or up to the read position, whichever comes first.
    const int freeBytes = size_ - count_;
    const int contiguous = std::min(freeBytes, size_ - writePosition_);
    if (contiguous <= 0) {
        return 0;
    }
    const long received = Receive(data_.data() + writePosition_, contiguous, timeoutMs);
    if (received <= 0) {
        return received;
    }
    writePosition_ = (writePosition_ + static_cast<int>(received)) % size_;
    count_ += static_cast<int>(received);
    return received;
}

int CReceiveBuffer::GetByte(int timeoutMs) {
    if (count_ == 0 && FillBuffer(timeoutMs) <= 0) {
        return kNoByte;
    }
    const auto byte = static_cast<unsigned char>(data_[static_cast<size_t>(readPosition_)]);
    readPosition_ = (readPosition_ + 1) % size_;
    --count_;
    return byte;
}

int CReceiveBuffer::ReadLine(char* destination, int length, int* status, int timeoutMs) {
    *status = 1;
    if (length <= 1) {
        if (length == 1) {
            destination[0] = '\0';
        }
        return 0;
    }
    int stored = 0;
    while (stored < length - 1) {
        const int byte = GetByte(timeoutMs);
        if (byte == kNoByte) {
            destination[stored] = '\0';
            *status = -1;
            return -1;
        }
        if (byte == '\n') {
            if (stored > 0 && destination[stored - 1] == '\r') {
                --stored;
            }
            destination[stored] = '\0';
            *status = 0;
            return 0;
        }
        destination[stored++] = static_cast<char>(byte);
    }
    destination[stored] = '\0';
    return 0;
}

long CReceiveBuffer::ReadBlock(char* destination, long length, int timeoutMs) {
    if (count_ == 0) {
        // Nothing held: one receive straight into the destination, as large as the caller's
        // block. Bulk bodies then move in the caller's block size without a copy through
        // the ring.
        const long received = Receive(destination, length, timeoutMs);
        return received > 0 ? received : 0;
    }
    const int take = static_cast<int>(std::min<long>(count_, length));
    const int first = std::min(take, size_ - readPosition_);
    std::memcpy(destination, data_.data() + readPosition_, static_cast<size_t>(first));
    std::memcpy(destination + first, data_.data(), static_cast<size_t>(take - first));
    readPosition_ = (readPosition_ + take) % size_;
    count_ -= take;
    return take;
}

}  // namespace ovix::updater
