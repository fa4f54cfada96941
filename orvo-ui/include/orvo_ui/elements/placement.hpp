#pragma once
// The armed element tool and the drawing of a new canvas element on the
// preview: a press and a drag give the element's two points (with the shape
// modifier squaring boxes and straightening lines), the release appends it to
// the project's graphics and selects it. The tool stays armed afterwards.

#include "orvo_core/app_error.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace orvo::ui::clip {
class Clip;
}

namespace orvo::ui::elements::placement {

// A project holds at most this many elements.
inline constexpr std::size_t kMaxElements = 64;

// The tool the user armed and the element being dragged out with it.
struct Placement {
    core::GraphicKind kind;               // what the drawn element gets, with its data
    std::optional<core::Graphic> sketch;  // the element as dragged out so far
    bool keep_aspect = false;             // the drag keeps width / height at `aspect`
    float aspect = 1.0f;                  // in preview points
    bool dragging = false;
    tk::Vec2 start;                       // the drag's press position, in preview points
};

// Whether the kind is placed on the screen recording (redact, blur, spotlight)
// rather than on the canvas.
bool on_screen(core::GraphicKind::Type type);

// The two points of an element dragged from `start` to `end` inside `bounds`
// (preview points), constrained when `constrain` is set; none when the drag is
// too short. Boxes come ordered (a top-left of b), lines from start to end.
std::optional<std::pair<tk::Vec2, tk::Vec2>> dragged_points(const Placement& placement, tk::Vec2 start, tk::Vec2 end,
                                                           const tk::Rect& bounds, bool constrain);

// A new element of the armed kind over these normalised points and this
// range, with the kind's default colour, stroke and opacity.
core::Graphic new_element(const core::GraphicKind& kind, core::Point a, core::Point b, core::Trim range);

// The drawing hint of the armed kind, with the installed shape modifier's
// word in place of "Shift".
std::string hint(const tk::Context& ctx, core::GraphicKind::Type type);

// The range a new element gets: from the playhead's source time to the end of
// its kept span; the whole last kept span at or past the end of the edit.
std::optional<core::Trim> new_range(const clip::Clip& clip);

// One frame of drawing with the armed tool over the preview rectangle
// `preview` (points). Requires clip.placement. `inspector_visible` is the
// shell's flag; `compact` the editor's narrow layout.
std::expected<void, core::AppError> draw_placement(tk::Ui& ui, tk::Rect preview, clip::Clip& clip,
                                                   bool& inspector_visible, bool compact);

}  // namespace orvo::ui::elements::placement
