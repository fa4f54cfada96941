#pragma once
// What the compositor draws at one instant: pointer, click ripples, presenter
// enlargement, zoom window and fade.

#include "orvo_core/model.hpp"
#include "orvo_core/telemetry.hpp"

#include <array>
#include <optional>

namespace orvo::core::timeline {

// The zoom window: centre in source-frame coordinates and a finite scale of at
// least 1 (the window is 1/scale of the area it zooms into).
struct Zoom {
    double x = 0.5;
    double y = 0.5;
    double scale = 1.0;

    // The centre limited so that a window of 1/scale of the whole source frame
    // stays inside it.
    Zoom fit_to_source() const;

    friend bool operator==(const Zoom&, const Zoom&) = default;
};

struct ClickRipple {
    Point position;
    float progress = 0.0f;  // age / 0.6 s, 0 <= progress < 1
    std::optional<MouseButton> button;

    friend bool operator==(const ClickRipple&, const ClickRipple&) = default;
};

inline constexpr std::size_t kMaxRipples = 4;

struct FrameState {
    std::optional<Point> cursor;                            // absent: no pointer drawn
    std::optional<ClickRipple> click;                       // the newest ripple, ripples[0]
    std::array<std::optional<ClickRipple>, kMaxRipples> ripples;  // newest first
    double presenter = 0.0;                                 // camera enlargement, 0 to 1
    Zoom zoom;
    float fade = 0.0f;     // < 0 toward black, > 0 toward white
    bool drawing = false;  // the pointer is the drawing pen

    friend bool operator==(const FrameState&, const FrameState&) = default;
};

}  // namespace orvo::core::timeline
