#pragma once
// The program's two clocks. Code that measures or records time takes one of them as a
// function object (defaulting to these), so that tests can drive time instead of sleeping.

#include <chrono>

namespace lanzhou {

// Seconds on a clock that never goes back, for ages and pauses; its zero means nothing.
inline double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since the Unix epoch, for times that are recorded or shown.
inline double wall_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whole milliseconds since the Unix epoch.
inline long long wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace lanzhou
