#pragma once
// The recorded screen in the preview as a zoom editor: the wheel zooms at the
// pointer, a drag pans, a drag with the zoom-area modifier zooms to the drawn
// rectangle. Each change becomes a zoom key at the playhead. Views here are in
// the cropped screen frame: (0, 0) is the top left of what the crop keeps.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/model.hpp"
#include "orvo_core/style.hpp"
#include "orvo_core/timeline/frame_state.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvo::ui::preview_zoom {

using core::timeline::Zoom;
using Result = std::expected<void, core::AppError>;
using Uv = std::array<double, 2>;

// A drag in progress, kept in the toolkit's temporary data under the area's id.
struct Drag {
    tk::Vec2 origin;
    Zoom start;
    bool region = false;
};

// The zoom factor of a frame's wheel events without modifiers: e^(0.004 x the
// summed vertical delta in points, 32 a line, 180 a page, limited to ±500).
double wheel_factor(std::span<const tk::Event> events);
double wheel_factor(const tk::Context& ctx);

// The view zoomed by `factor` keeping the frame point under `anchor` (viewport units) in place.
Zoom wheel_zoom(const Zoom& view, Uv anchor, double factor);
// The view moved with a drag of `delta` points over the screen area.
Zoom pan(const Zoom& view, tk::Vec2 delta, const tk::Rect& area);
// The view that shows `region` of the area; none for a region under 6 x 6 points.
std::optional<Zoom> region_zoom(const Zoom& view, const tk::Rect& area, const tk::Rect& region);
// A point of the area in viewport units, each axis -0.5..0.5 from its middle.
Uv viewport_uv(const tk::Rect& area, tk::Vec2 p);

// Where the recording lies inside the preview rectangle.
tk::Rect screen_area(const tk::Rect& preview, const core::Style& style, core::PixelSize source, core::PixelSize canvas);

// Between source points and the cropped frame.
core::Point to_cropped(const core::Crop& crop, core::Point source);
core::Point to_source(const core::Crop& crop, core::Point cropped);

// The keys after writing `shown` at source time t: the key at t updated, or
// a new one inserted, after a holding key of the old view at
// max(segment start, t - 0.35 s) when no key lies before t and t is past the
// segment's start. Views are in the cropped frame; targets are written as
// source points. Gives the keys and the index of the written key.
struct Written {
    std::vector<core::ZoomKeyframe> keys;
    std::size_t index = 0;
};
Written write_key(std::vector<core::ZoomKeyframe> keys, const core::Crop& crop, Tick t, Tick segment_start,
                  const Zoom& old_view, const Zoom& shown);

// One frame of the editor over the preview image rectangle (the whole canvas).
Result show(tk::Ui& ui, const tk::Rect& preview, clip::Clip& clip, bool& playing);

}  // namespace orvo::ui::preview_zoom
