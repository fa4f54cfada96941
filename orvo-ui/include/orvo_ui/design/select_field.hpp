#pragma once
// The labelled drop-down field: a small weak caption, 3 points, and a
// drop-down 31 points high spanning the column, with a chevron at its right
// end; the caller's contents set the shown text and the pop-up.

#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_i18n/text.hpp"

#include <functional>

namespace orvo::ui::design {

// The contents get the field's ui and the prepared drop-down (its id from the
// caption's English text, full width, ellipsis, chevron); they set
// selected_text, show it with tk::combo_box and return its response.
using SelectContents = std::function<tk::Response(tk::Ui&, tk::ComboBox&)>;

// The drop-down's response, labelled by the caption.
tk::Response select_field(tk::Ui& ui, const Text& caption, const SelectContents& contents);

// The chevron of a select field: U+E06D at 14 points in the state's text colour, open or not.
void paint_chevron(const tk::Ui& ui, const tk::Rect& rect, const tk::WidgetVisuals& visuals, bool open);

}  // namespace orvo::ui::design
