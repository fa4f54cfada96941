#pragma once
// Canvas elements edited in place: picked, moved and resized with handles on
// the preview, and edited in the inspector's Element properties section.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/graphics.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace orvo::ui::elements {

// The element's points after a drag of `d` (normalised to its mapping
// rectangle, whose size is `size` points) of part 0 (the body), 1 (the handle
// of `a`) or 2 (the handle of `b`) from the points `a0`, `b0` it had at the
// press; none when the result would be no valid element of its kind.
std::optional<std::pair<core::Point, core::Point>> dragged(core::GraphicKind::Type type, int part, core::Point a0,
                                                          core::Point b0, core::Point d, tk::Vec2 size);

// One frame of picking and editing the elements on the preview rectangle.
clip::Result preview(tk::Ui& ui, const tk::Rect& preview, clip::Clip& clip, bool& playing, bool& inspector_visible);

// Asks the text field of element `index` to take the keyboard in its next frame.
void focus_text(tk::Context& ctx, std::size_t index);

// The shown opacity in percent of a stored one, and back.
int opacity_percent(std::uint8_t opacity);
std::uint8_t opacity_of_percent(double percent);

// The text with every control character but tab, line feed and carriage return taken out.
std::string without_controls(const std::string& text);

// The Element properties section: the shown element (the selection, else the
// last one) with its controls; nothing without elements.
clip::Result properties(tk::Ui& ui, clip::Clip& clip);

}  // namespace orvo::ui::elements
