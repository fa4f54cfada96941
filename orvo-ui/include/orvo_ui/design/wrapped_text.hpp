#pragma once
// A text broken at blanks into lines that fit the ui's width (a word wider
// than the width keeps a line of its own), recorded in the widget record as
// one item under the whole text.

#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::design {

// The lines of `text` broken at blanks to `width` in the font; at most
// `max_lines` of them, the last ending in an ellipsis when the text goes on
// (with a limit, a word wider than the width is cut with an ellipsis too;
// without one, it keeps a line of its own).
std::vector<std::string> wrapped_lines(const tk::Ui& ui, const std::string& text, const tk::FontId& font, float width,
                                       std::size_t max_lines = SIZE_MAX);

// The lines drawn one under another; at most `max_lines`, as `wrapped_lines` gives them.
tk::Rect wrapped_text(tk::Ui& ui, const std::string& text, std::optional<tk::FontId> font = {},
                      std::optional<tk::Color32> color = {}, std::size_t max_lines = SIZE_MAX);

}  // namespace orvo::ui::design
