#pragma once
// Pieces of the small fixture projects the compositor tests draw: a classic caption at the
// bottom, a marker stroke, and colour probes with a tolerance.

#include "orvo_core/manifest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvo::render::testing {

// One caption in the classic style at the bottom of the frame.
inline void bottom_caption(core::Manifest& m, core::Trim range, std::string text) {
    core::Caption caption;
    caption.range = range;
    caption.text = std::move(text);
    m.captions = {caption};
    m.caption_style = core::CaptionStyle::classic;
    m.caption_position = core::CaptionPosition{core::CaptionPosition::Bottom{}};
}

// One marker stroke through the points, released and ended at the given times.
inline void marker_stroke(core::Manifest& m, core::Rgb color, std::vector<core::InkPoint> points, Tick released,
                          Tick end) {
    core::InkStroke stroke;
    stroke.tool = core::InkTool::marker;
    stroke.color = color;
    stroke.points = std::move(points);
    stroke.released_at = released;
    stroke.end = end;
    m.ink = std::vector<core::InkStroke>{stroke};
}

// An sRGB byte on linear light.
inline double linear_of(double byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline void expect_near(const core::Rgb& got, const core::Rgb& want, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(got[c] - want[c]), tolerance)
            << what << ": got (" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]) << "), expected ("
            << int(want[0]) << ", " << int(want[1]) << ", " << int(want[2]) << ")";
}

}  // namespace orvo::render::testing
