#pragma once
// The editor window's options and the application icon.

#include "orvo_ui/toolkit/app.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>

namespace orvo::ui {

// The editor window's options: "OrvoPlenk", 1160 x 750 points, at least
// 550 x 420, the application icon, transparent, visible. The window
// manager's title bar stays: GLFW draws no content under a transparent one.
tk::WindowOptions editor_window_options();

// The application icon: a PNG made from the product mark at build time.
std::span<const std::uint8_t> app_icon_png();

}  // namespace orvo::ui
