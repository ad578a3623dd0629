// Time left until a steady-clock deadline, in the whole milliseconds that poll-style waits take.
#pragma once

#include <chrono>

namespace ovix::platform {

// Milliseconds from now until the deadline, cut down to whole milliseconds; 0 once it has
// passed (never negative, which a poll would read as "no time-out").
inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace ovix::platform
