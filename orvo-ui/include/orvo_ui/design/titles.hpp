#pragma once
// Panel titles (an icon badge and a title), group headings, the style of
// pop-up menus and the parser of typed times.

#include "orvo_ui/design/icon.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvo::ui::design {

// A 28 x 28 badge with the icon in the accent, then the title at 16 points;
// leaves the ui's horizontal item spacing at 10.
void panel_title(tk::Ui& ui, Icon icon, const std::string& title);
// 4 points of space, a separator and the text as a heading.
void group_heading(tk::Ui& ui, const std::string& text);
// Menu entries: tight spacing, no background at rest and no outlines.
void menu_style(tk::Style& style);

// Seconds from "90", "1:30", "1:05,5" (a comma for the decimal point); none
// when the text is no valid time (negative, not finite, seconds of 60 or more).
std::optional<double> parse_timecode(std::string_view text);

}  // namespace orvo::ui::design
