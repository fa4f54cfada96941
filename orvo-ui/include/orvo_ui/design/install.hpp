#pragma once
// The editor's look: the embedded fonts under their family names, the text
// styles, spacing, animation time and both palettes, installed into the
// toolkit once before the first frame. Both themes are configured, so a
// change between light and dark needs no second installation.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::ui::design {

// Family names used by name across the screens.
inline constexpr const char* kInterMedium = "Inter Medium";
inline constexpr const char* kInterSemiBold = "Inter SemiBold";
inline constexpr const char* kLucide = "Lucide";
inline constexpr const char* kMark = "OrvoPlenk Mark";

// Font data names of the embedded files.
inline constexpr std::string_view kInterData = "Inter";
inline constexpr std::string_view kInterMediumData = "Inter Medium";
inline constexpr std::string_view kInterSemiBoldData = "Inter SemiBold";
inline constexpr std::string_view kPlexMonoData = "IBM Plex Mono";
inline constexpr std::string_view kLucideData = "lucide";
inline constexpr std::string_view kMarkData = "OrvoPlenk Mark";

// The bytes of an embedded font by its data name; empty for an unknown name.
std::span<const std::uint8_t> embedded_font(std::string_view data_name);

// The accent of each theme.
inline constexpr tk::Color32 kAccentLight = tk::Color32::rgb(0xA63520);
inline constexpr tk::Color32 kAccentDark = tk::Color32::rgb(0xFFA18C);

// The font families over the embedded fonts, the toolkit's built-in font behind them.
tk::FontDefinitions font_definitions();
// Every (family, size) that the screens draw with; the atlas holds these.
std::vector<tk::FontId> atlas_fonts();
// `current` with the text styles, spacing, animation time and the theme's
// palette over the toolkit's standard visuals of that theme.
tk::Style designed_style(const tk::Style& current, bool dark, bool reduce_motion);

// Installs fonts and both styles and asks for a repaint; reduce motion is what the desktop said at start.
void install(tk::Context& ctx);

}  // namespace orvo::ui::design
