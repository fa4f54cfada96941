#pragma once
// The horizontal mapping that every lane of one timeline view shares: the span
// of time drawn `width` points wide from `left`.

#include "orvo_time/tick.hpp"

namespace orvo::ui::timeline {

struct TimeAxis {
    float left = 0;
    float width = 1;  // never less than 1
    Tick span;

    // x of a time; times outside the span map outside the width. A zero span puts every time at `left`.
    float x_at(Tick t) const;
    // The time of an x, not limited to the span; the caller clamps it.
    Tick time_at(float x) const;
    // The time of an x within the span: round(clamp((x - left) / width, 0, 1) x span).
    Tick pointer_time(float x) const;
};

}  // namespace orvo::ui::timeline
