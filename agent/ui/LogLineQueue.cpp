/*
 * Cuts over-long log lines so they never end inside a UTF-8 character, and keeps a mutex-guarded
 * FIFO that is bounded both by line count and by total bytes. Push cuts the line first, then drops
 * the oldest lines until both limits fit, and reports whether the queue was empty so that only the
 * first line of a batch asks for a drain. TakeAll swaps out the whole deque in one step.
 */
#include "agent/ui/LogLineQueue.h"

namespace ovix::agent {

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…" in UTF-8
constexpr size_t kEllipsisBytes = sizeof(kEllipsis) - 1;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string CutLogLine(std::string line, size_t maxBytes) {
    if (line.size() <= maxBytes) {
        return line;
    }
    // Worked example: for maxBytes 7 and the 3-byte mark, keep is 4. In "ab连接到" byte 4 is a
    // continuation byte of 连, so keep backs up to 2 and the result is "ab…".
    size_t keep = maxBytes > kEllipsisBytes ? maxBytes - kEllipsisBytes : 0;
    // Back up to the first byte of the character that would be split.
    while (keep > 0 && IsContinuationByte(line[keep])) {
        --keep;
    }
    line.resize(keep);
    line.append(kEllipsis);
    // Without this, the cut string would keep the capacity of the long original.
    line.shrink_to_fit();
    return line;
}

bool CLogLineQueue::Push(std::string line) {
    line = CutLogLine(std::move(line));
    std::lock_guard<std::mutex> lock(mutex_);
    const bool wasEmpty = lines_.empty();
    // The loop stops once the deque is empty, so a single line bigger than capacityBytes_ is still
    // queued, on its own.
    while (!lines_.empty() &&
           (lines_.size() >= capacity_ || bytes_ + line.size() > capacityBytes_)) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
        ++dropped_;
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    return wasEmpty;
}

std::vector<std::string> CLogLineQueue::TakeAll() {
    std::deque<std::string> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(lines_);  // the emptied queue holds no blocks of the burst
        bytes_ = 0;
    }
    return std::vector<std::string>(std::make_move_iterator(taken.begin()),
                                    std::make_move_iterator(taken.end()));
}

size_t CLogLineQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace ovix::agent
