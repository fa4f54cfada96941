#pragma once
// Small drawing pieces that several screens of the shell share.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

namespace orvo::ui::shell {

// A spinner of `size` points centred on `center`, its angle following the clock.
void paint_spinner(ImDrawList* list, const tk::Context& ctx, tk::Vec2 center, float size);

}  // namespace orvo::ui::shell
