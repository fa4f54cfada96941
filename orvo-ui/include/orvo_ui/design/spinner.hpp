#pragma once
// The spinner of work in progress: three quarters of a ring, 2 points wide,
// turning once a second with the interface's clock.

#include "orvo_ui/toolkit/ui.hpp"

namespace orvo::ui::design {

void paint_spinner(ImDrawList* list, double time, tk::Vec2 center, float size, tk::Color32 color);

}  // namespace orvo::ui::design
