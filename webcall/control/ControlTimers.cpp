/*
 * Keeps each timer as its period and next due time in an id-ordered map. Set and TakeDue move due
 * times forward, NextDeadline scans the map for the smallest, and TakeDue collects every timer due
 * at the given time.
 */
#include "webcall/control/ControlTimers.h"

#include <algorithm>

namespace ovix::webcall {

void CControlTimers::Set(int id, int64_t periodMs, int64_t nowMs) {
    // A period of zero or less is clamped to 1 ms, so every later TakeDue moves a deadline
    // strictly forward.
    periodMs = std::max<int64_t>(periodMs, 1);
    timers_[id] = Timer{periodMs, nowMs + periodMs};
}

bool CControlTimers::Kill(int id) {
    return timers_.erase(id) != 0;
}

std::optional<int64_t> CControlTimers::PeriodOf(int id) const {
    const auto it = timers_.find(id);
    if (it == timers_.end()) {
        return std::nullopt;
    }
    return it->second.periodMs;
}

std::optional<int64_t> CControlTimers::NextDeadline() const {
    std::optional<int64_t> next;
    for (const auto& [id, timer] : timers_) {
        if (!next || timer.dueMs < *next) {
            next = timer.dueMs;
        }
    }
    return next;
}

std::vector<int> CControlTimers::TakeDue(int64_t nowMs) {
    std::vector<std::pair<int64_t, int>> due;
    for (auto& [id, timer] : timers_) {
        if (timer.dueMs <= nowMs) {
            due.emplace_back(timer.dueMs, id);
            // A tick missed by a busy host is dropped, not replayed.
            timer.dueMs = std::max(timer.dueMs + timer.periodMs, nowMs + 1);
        }
    }
    // Pairs sort by due time first, so ids come out earliest first, with ties ordered by id.
    std::sort(due.begin(), due.end());
    std::vector<int> ids;
    ids.reserve(due.size());
    for (const auto& entry : due) {
        ids.push_back(entry.second);
    }
    return ids;
}

}  // namespace ovix::webcall
