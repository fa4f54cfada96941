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
    float x_at(Tick t) const { return x_of(fraction(t)); }
    // The same in two steps, for times whose place on the span is kept while
    // the view scrolls: x_at(t) == x_of(fraction(t)).
    float fraction(Tick t) const {
        const double span_s = span.to_seconds();
        return span_s == 0 ? 0.0f : float(t.to_seconds() / span_s);
    }
    float x_of(float fraction) const { return left + fraction * width; }
    // The time of an x, not limited to the span; the caller clamps it.
    Tick time_at(float x) const;
    // The time of an x within the span: round(clamp((x - left) / width, 0, 1) x span).
    Tick pointer_time(float x) const;
};

}  // namespace orvo::ui::timeline
