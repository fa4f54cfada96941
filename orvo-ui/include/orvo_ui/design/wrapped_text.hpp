#pragma once
// A text broken at blanks into lines that fit the ui's width (a word wider
// than the width keeps a line of its own), recorded in the widget record as
// one item under the whole text.

#include "orvo_ui/toolkit/ui.hpp"

#include <optional>
#include <string>

namespace orvo::ui::design {

tk::Rect wrapped_text(tk::Ui& ui, const std::string& text, std::optional<tk::FontId> font = {},
                      std::optional<tk::Color32> color = {});

}  // namespace orvo::ui::design
