#pragma once
// One point of the recorded pointer path.

#include "orvo_core/model.hpp"
#include "orvo_time/tick.hpp"

namespace orvo::core::timeline {

struct Velocity {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Velocity&, const Velocity&) = default;
};

// One cache line each: a lookup at a random time reads one sample's line only.
struct alignas(64) CursorSample {
    Point position;     // as recorded by the event
    Point smoothed;     // spring-smoothed position at `at`
    Velocity velocity;  // of the smoothed position, frame units per second
    Tick at;            // source time
    bool visible = true;  // false: the pointer had left the recorded area
    bool ink = false;     // from the drawing pen, or a leave right after it

    friend bool operator==(const CursorSample&, const CursorSample&) = default;
};

// The time of a sample, for the searches over sample lists.
inline constexpr auto sample_time = [](const CursorSample& s) { return s.at; };

// Rate of the critically damped spring that smooths the pointer, per second.
inline constexpr double kCursorSpringRate = 20.0;

}  // namespace orvo::core::timeline
