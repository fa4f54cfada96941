#pragma once
// The current theme's style copied into Dear ImGui's style, for the widgets
// that ImGui draws itself (text fields, scroll bars, tooltips).

#include "orvo_ui/toolkit/style.hpp"

namespace orvo::ui::tk {

void apply_style_to_imgui(const Style& style);

}  // namespace orvo::ui::tk
