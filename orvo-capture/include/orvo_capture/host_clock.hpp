#pragma once
// The host clock of a take: CLOCK_MONOTONIC nanoseconds, the clock of the
// screen stream's frames; take time counts from the first screen frame on it.

#include "orvo_time/tick.hpp"

#include <cstdint>
#include <optional>

#include <time.h>

namespace orvo::capture {

inline std::int64_t host_time_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The take time of a host time; none before the first screen host time.
inline std::optional<Tick> take_time(std::int64_t host_ns, std::int64_t first_ns) {
    if (host_ns < first_ns) return std::nullopt;
    return Tick::from_units(host_ns - first_ns, 1'000'000'000);
}

}  // namespace orvo::capture
