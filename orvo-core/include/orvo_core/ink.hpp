#pragma once
// Live ink: strokes drawn on the screen during the recording, in source time.
// The same record form is the line form of the drawing helper's log.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvo::core {

enum class InkTool : std::uint8_t { pen, marker, arrow, rounded_rectangle, oval, rounded_square, circle, line };

// How a stroke disappears after its release: fading over 1.5 s, or at once.
enum class InkDisappearance : std::uint8_t { fade, instant };

struct InkPoint {
    Tick at;               // source time at which it was drawn
    float x = 0.0f;        // fraction of the frame width from the left, 0 to 1
    float y = 0.0f;        // fraction of the frame height from the top, 0 to 1
    bool constrained = false;  // the shape constraint was held

    friend bool operator==(const InkPoint&, const InkPoint&) = default;
};

struct InkStroke;
using InkStrokes = Shared<std::vector<InkStroke>>;

// One stroke: drawn point by point, fully visible until its release, fading
// out until `end`, from where on it is not drawn.
struct InkStroke {
    static constexpr std::int64_t kFadeMilliseconds = 1500;
    static Tick fade_time() { return Tick::from_units(kFadeMilliseconds, 1000); }

    InkTool tool = InkTool::pen;
    Rgb color{};
    Shared<std::vector<InkPoint>> points;  // in drawing order; shared by copies
    std::optional<Tick> released_at;       // the fade starts here
    Tick end;

    // Completes the strokes without a release (released at their old end,
    // ending 1.5 s later, at most at the duration; messages::ink_release),
    // then checks the list: at most 8192 strokes and 120,000 points, every
    // stroke with points (messages::empty_ink_stroke), strokes ordered by
    // first point time and by end, each released at or after its last point
    // and gone no later than 1.5 s after its release and the duration, point
    // times not decreasing, coordinates inside 0..1 (messages::recording_ink).
    // A shared list is copied before a stroke is completed; a list that needs
    // no completion is never copied.
    static std::expected<void, Error> prepare(InkStrokes& strokes, Tick duration);
    static std::expected<void, Error> prepare(std::vector<InkStroke>& strokes, Tick duration);

    // The stroke cut to the source span [span_start, span_end) and moved so
    // that span_start lies at output_start; nothing when it shows no point there.
    std::optional<InkStroke> clipped(Tick span_start, Tick span_end, Tick output_start) const;

    // Releases the stroke at `release`; it ends 1.5 s later (fade) or at once
    // (instant), never after `limit`.
    void finish_with_mode(Tick release, Tick limit, InkDisappearance mode);

    // 1 until the release, then falling smoothly to 0 over 1.5 s; 0 before the
    // first point, from `end` on and for a stroke without points.
    float opacity_at(Tick t) const;

    // The points drawn up to t (a leading part of the list); empty from `end` on.
    std::span<const InkPoint> samples_at(Tick t) const;

    friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

ORVO_JSON_CODEC(InkTool);
ORVO_JSON_CODEC(InkDisappearance);
ORVO_JSON_CODEC(InkPoint);
ORVO_JSON_CODEC(InkStroke);

}  // namespace orvo::core
