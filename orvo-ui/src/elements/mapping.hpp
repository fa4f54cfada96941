#pragma once
// Where canvas elements lie on the preview: the fitted screen rectangle and
// the whole source frame under the zoom at the playhead (the points of redact,
// blur and spotlight areas), or the canvas (every other kind).

#include "focus.hpp"

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/model.hpp"

#include <string>

namespace orvo::ui::elements {

inline constexpr tk::Color32 kAccent = tk::Color32::rgb(0xFFA18C);

// The playhead's source time, the output playhead held inside the edit.
Tick playhead_source_time(const clip::Clip& clip);

struct Mapping {
    tk::Rect canvas;  // the preview rectangle
    tk::Rect screen;  // the fitted screen recording on it
    tk::Rect frame;   // the whole source frame under the zoom at the playhead
    // The rectangle an element of this kind is normalised to, and the one it is clipped to.
    const tk::Rect& points_of(core::GraphicKind::Type type) const;
    const tk::Rect& clip_of(core::GraphicKind::Type type) const;
};
Mapping mapping(const clip::Clip& clip, const tk::Rect& preview);

// A normalised point on a rectangle and back.
tk::Vec2 on_preview(const tk::Rect& r, core::Point p);
core::Point normalised(const tk::Rect& r, tk::Vec2 p);

}  // namespace orvo::ui::elements
