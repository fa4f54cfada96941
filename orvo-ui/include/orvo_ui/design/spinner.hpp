#pragma once
// The spinner of work in progress: three quarters of a ring, 2 points wide,
// turning once a second with the interface's clock.

#include "orvo_ui/toolkit/ui.hpp"

#include <string>

namespace orvo::ui::design {

void paint_spinner(ImDrawList* list, double time, tk::Vec2 center, float size, tk::Color32 color);

// Work going on: the spinner, as high as an interactive widget, and beside it this note,
// wrapped at blanks where the area is narrow; the frames go on while it shows.
void working_note(tk::Ui& ui, const std::string& note);

}  // namespace orvo::ui::design
