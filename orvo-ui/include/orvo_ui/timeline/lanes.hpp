#pragma once
// The timeline frame: the horizontally scrolling, zoomable area in which one
// of the two timeline views draws its lanes, with the zoom factor, the scroll
// offset and its re-anchoring, and the timeline's keyboard focus.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <optional>

namespace orvo::ui::timeline {

// The header column left of every lane, before the item spacing.
inline constexpr float kHeaderWidth = 142;

// The frame's widths and the offset it sets in this frame.
struct FrameGeometry {
    float zoom = 1;    // clamped to 1..1024
    float width = 1;   // W, the visible width
    float header = 0;  // H, header column plus spacing (plus the source view's margin)
    float content = 1; // C, the time content's width at zoom 1
    float total = 1;   // T, the scrolled content's width
    std::optional<float> offset;  // the re-anchored scroll offset, when the frame sets one
};

struct FrameInput {
    float zoom = 1;               // after this frame's gesture
    float zoom_at_frame_start = 1;
    float available_width = 0;
    float item_spacing_x = 0;
    bool source_view = false;
    bool go_to_start = false;
    Tick position;                // the view's playhead
    Tick span;                    // the view's duration
    float scroll = 0;             // the offset kept from the frame before
};

// Steps 2 to 4 of a frame: clamp, widths and re-anchoring. A zero span skips the re-anchoring.
FrameGeometry frame_geometry(const FrameInput& in);

// Draws the frame with the view of `clip.source_view`; the view's first error, after the scroll is kept.
clip::Result lanes(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, bool go_to_start, float zoom_at_frame_start);

// Whether the keyboard focus is on the timeline's focus target.
bool has_focus(const tk::Context& ctx);

// The playhead's colour in the theme of these visuals.
tk::Color32 playhead_colour(const tk::Visuals& visuals);

}  // namespace orvo::ui::timeline
