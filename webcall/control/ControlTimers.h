// The control's window timers, kept as deadlines on a millisecond clock that the caller
// passes in, so the host's poll loop (one timer descriptor) and tests (a fake clock) drive
// them the same way. A timer repeats with its period until it is killed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ovix::webcall {

class CControlTimers {
public:
    // Starts (or restarts) timer `id`, first due at now + period.
    void Set(int id, int64_t periodMs, int64_t nowMs);
    // True when the timer was running.
    bool Kill(int id);
    bool IsSet(int id) const { return timers_.count(id) != 0; }
    std::optional<int64_t> PeriodOf(int id) const;

    // Earliest deadline of all timers; none when no timer runs.
    std::optional<int64_t> NextDeadline() const;
    // Ids due at `nowMs`, earliest first; each is moved to its next deadline (one expiry per
    // call, as window timers do not queue up missed ticks).
    std::vector<int> TakeDue(int64_t nowMs);

private:
    struct Timer {
        int64_t periodMs;
        int64_t dueMs;
    };
    std::map<int, Timer> timers_;
};

}  // namespace ovix::webcall
