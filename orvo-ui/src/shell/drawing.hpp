#pragma once
// Small drawing pieces that several screens of the shell share.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

namespace orvo::ui::shell {

// The red of the record buttons and marks.
inline constexpr tk::Color32 kRecordColor = tk::Color32::rgb(0xC43E29);

// A spinner of `size` points centred on `center`, its angle following the clock.
void paint_spinner(ImDrawList* list, const tk::Context& ctx, tk::Vec2 center, float size);

}  // namespace orvo::ui::shell
