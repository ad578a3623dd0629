// At most a fixed number of events a second, for many threads at once without a lock. The
// count restarts with each new second; when two threads start the second together a few more
// may pass, which is all the precision a flood guard needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace ovix::agent {

class CRateBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit CRateBudget(int perSecond) : perSecond_(perSecond) {}

    // True when one more event fits into the second of now.
    bool Take(Clock::time_point now);

private:
    const int perSecond_;
    std::atomic<std::int64_t> secondStartMs_{INT64_MIN / 2};
    std::atomic<int> used_{0};
};

}  // namespace ovix::agent
