#pragma once
// Geometry, zoom and interval records of the project model.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <variant>

namespace orvo::core {

// An sRGB colour: red, green, blue; written as a list of three integers.
using Rgb = std::array<std::uint8_t, 3>;

// A normalized position, 0 to 1 from the top left of its area.
struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
};

// What a zoom keyframe aims at: a fixed point, or the recorded position of the
// click at a source time.
struct ZoomTarget {
    std::variant<Point, Tick> value;  // point, click

    static ZoomTarget point(Point p) { return ZoomTarget{p}; }
    static ZoomTarget click(Tick at) { return ZoomTarget{at}; }
    const Point* as_point() const { return std::get_if<Point>(&value); }
    const Tick* as_click() const { return std::get_if<Tick>(&value); }

    friend bool operator==(const ZoomTarget&, const ZoomTarget&) = default;
};

// One key of the manual zoom track.
struct ZoomKeyframe {
    bool instant = false;  // jump to this key at its exact source time
    Tick at;               // source time
    double scale = 0.0;    // 1 shows the whole frame
    ZoomTarget target;

    friend bool operator==(const ZoomKeyframe&, const ZoomKeyframe&) = default;
};

// The half-open source interval [start, end).
struct Trim {
    Tick start;
    Tick end;

    // The trim rule: 0 <= start < end <= duration, else Invalid with messages::trim.
    std::expected<void, Error> validate(Tick duration) const;

    friend bool operator==(const Trim&, const Trim&) = default;
};

ORVO_JSON_CODEC(Point);
ORVO_JSON_CODEC(ZoomTarget);
ORVO_JSON_CODEC(ZoomKeyframe);
ORVO_JSON_CODEC(Trim);

}  // namespace orvo::core
