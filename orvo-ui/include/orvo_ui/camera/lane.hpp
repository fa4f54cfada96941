#pragma once
// The camera rows of the source lanes view: each camera a block over its
// placement in recording time, moved by its body and trimmed by its edges
// (only the camera changes, never the screen recording); a header per row
// that hides or shows the row's cameras and selects a camera for the Camera
// section.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvo::ui::camera {

// The parts of a block, numbered as in their identifiers.
enum class Zone : std::uint8_t { Body = 0, LeftEdge = 1, RightEdge = 2 };

// Blocks narrower than this have the body only.
inline constexpr float kEdgeZonesFrom = 18;
// Blocks wider than this carry the "Webcam" label.
inline constexpr float kLabelFrom = 62;

// The placement after dragging a zone by `delta` from `origin` in a recording
// of `duration` whose camera media is usable up to `media_end`: the body
// keeps offset and length and stays within 0 .. duration - m; the left edge
// keeps the media where it is in time and stops at the recording's start,
// the media's start and m before the clip's end; the right edge stops at m
// and at the media's end. m is the smallest of 1 ms, the length and the
// time left after the start.
core::CameraEdit dragged(const core::CameraEdit& origin, Zone zone, Tick delta, Tick duration, Tick media_end);

// The camera a click on a row's label chooses: the first of the row whose
// placement holds the playhead, else `current` when the row has it, else the first.
std::size_t row_camera(const core::Manifest& m, std::span<const std::size_t> row, Tick source_playhead, std::size_t current);

// The first moment of the placement that the edit keeps (within the trim), if any.
std::optional<Tick> first_kept_moment(const core::Manifest& m, const core::CameraEdit& placement);

// Draws the rows (nothing without rows) on the view's axis from `left`,
// `width` wide, with the removed spans shaded; the first error of a camera edit.
clip::Result lane(tk::Ui& ui, clip::Clip& clip, std::span<const core::Trim> removed, bool& playing, bool& seeked, float left,
                  float width, const std::vector<std::vector<std::size_t>>& rows);

}  // namespace orvo::ui::camera
