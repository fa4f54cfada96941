#pragma once
// The pictures of the status item, drawn with cairo.

#include "orvo_ui/status_item/status_item.hpp"

#include <cairo.h>

#include <string_view>
#include <vector>

namespace orvo::ui::status_item {

// The item's error texts.
inline constexpr std::string_view kInvalidImage = "invalid OrvoPlenk menu bar image";
inline constexpr std::string_view kMainThreadRequired = "status bar requires main thread";

// Draws the colour product mark into a rectangle; false when its SVG cannot be decoded.
bool draw_mark(cairo_t* cr, double x, double y, double width, double height);

// Whether the menu has a separator above this command's item.
bool separator_before(shell::Command c);

// The open menu: its picture and the rows a click chooses (ids are indexes into kItems).
struct Menu {
    platform::tray::Picture picture;
    std::vector<platform::tray::MenuRow> rows;
};
Menu menu_picture(const View& view);

}  // namespace orvo::ui::status_item
