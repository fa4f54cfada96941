#pragma once
// The mini panel's tooltip: the hint in a small dark rounded box.

#include "../display_overlay/overlay_picture.hpp"

#include <string>

namespace orvo::ui::mini_panel {

inline constexpr int kTooltipLevel = 101;

// None when cairo or the font fails.
display_overlay::Picture tooltip_picture(const std::string& text);

}  // namespace orvo::ui::mini_panel
