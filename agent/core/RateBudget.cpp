/*
 * Counts events in one-second windows, each opened by the first event after the last window ends.
 */
#include "agent/core/RateBudget.h"

namespace ovix::agent {

bool CRateBudget::Take(Clock::time_point now) {
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::int64_t start = secondStartMs_.load();
    // Only the winner of compare_exchange resets the count; the initial far-past start makes the
    // first call open a window.
    if (nowMs - start >= 1000 && secondStartMs_.compare_exchange_strong(start, nowMs)) {
        used_.store(0);
    }
    return used_.fetch_add(1) < perSecond_;
}

}  // namespace ovix::agent
