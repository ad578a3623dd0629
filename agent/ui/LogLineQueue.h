// Hand-off of log lines from the relay's threads to the window's thread. One FIFO keeps each
// thread's lines in the order it wrote them. Bounded by lines and by bytes: a line longer
// than kMaxLineBytes is cut and ends in "…", and when the window falls behind by more than
// the list would show anyway, the oldest waiting lines are dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ovix::agent {

class CLogLineQueue {
public:
    static constexpr size_t kMaxLineBytes = 2048;
    static constexpr size_t kDefaultCapacityBytes = 1 << 20;

    explicit CLogLineQueue(size_t capacity = 4096, size_t capacityBytes = kDefaultCapacityBytes)
        : capacity_(capacity), capacityBytes_(capacityBytes) {}

    // True when the queue was empty before: the caller then schedules one drain.
    bool Push(std::string line);

    // Everything waiting, oldest first. The queue's own storage is given up with it.
    std::vector<std::string> TakeAll();

    size_t Dropped() const;

private:
    const size_t capacity_;
    const size_t capacityBytes_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;  // guarded by mutex_
    size_t bytes_ = 0;               // guarded by mutex_: the text bytes in lines_
    size_t dropped_ = 0;             // guarded by mutex_
};

// The line itself when it has at most maxBytes bytes; otherwise its first bytes, never
// ending inside a UTF-8 character, followed by "…": maxBytes in all at most (the mark
// alone when maxBytes leaves no room for text).
std::string CutLogLine(std::string line, size_t maxBytes = CLogLineQueue::kMaxLineBytes);

}  // namespace ovix::agent
