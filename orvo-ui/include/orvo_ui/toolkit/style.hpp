#pragma once
// The toolkit's style, one per theme: text styles (size and font family),
// spacing, the animation time and the visuals (fills, strokes, radii and
// shadows per widget state). The widgets of ui.hpp draw from the style of
// the ui they are drawn in; the runner copies the current theme's style into
// Dear ImGui's own style each frame for the widgets that ImGui draws itself.
// Lengths are points; colours are sRGB bytes with premultiplied alpha.

#include "orvo_ui/toolkit/input.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::ui::tk {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color32&) const = default;

    static constexpr Color32 rgb(std::uint32_t hex) {
        return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
    }
    // Black or white with an alpha, premultiplied.
    static constexpr Color32 black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
    static constexpr Color32 transparent() { return {}; }
    static constexpr Color32 white() { return {255, 255, 255, 255}; }
    static constexpr Color32 black() { return {0, 0, 0, 255}; }
    bool is_transparent() const { return a == 0; }
    std::uint32_t packed() const;  // Dear ImGui's IM_COL32 layout, alpha unpremultiplied
};

// The colour moved `t` (0..1) of the way towards `to`, channel by channel on
// the sRGB bytes (mixing in gamma space), rounded to the nearest byte.
Color32 mix_gamma(Color32 from, Color32 to, float t);

struct Stroke {
    float width = 0;
    Color32 color;
    bool operator==(const Stroke&) const = default;
    bool visible() const { return width > 0 && !color.is_transparent(); }
};

struct Shadow {
    Vec2 offset;
    float blur = 0;
    float spread = 0;
    Color32 color;
    bool operator==(const Shadow&) const = default;
};

// The look of a widget in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill;       // the background of widgets that have one (check boxes, sliders)
    Color32 weak_bg_fill;  // the background of buttons and drop-downs
    Stroke bg_stroke;      // the frame's outline
    float rounding = 0;    // corner radius of the frame
    Stroke fg_stroke;      // text and icon colour, and the width of drawn marks
    float expansion = 0;   // how far the frame grows beyond the widget's rectangle
    bool operator==(const WidgetVisuals&) const = default;
};

enum class WidgetState : std::uint8_t { NonInteractive, Inactive, Hovered, Active, Open };

struct Widgets {
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    bool operator==(const Widgets&) const = default;
    const WidgetVisuals& of(WidgetState s) const;
    WidgetVisuals& of(WidgetState s);
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;
    bool operator==(const Selection&) const = default;
};

struct Visuals {
    bool dark_mode = false;
    std::optional<Color32> override_text_color;
    std::optional<Color32> weak_text_color;  // none: the text colour faded
    Widgets widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;
    Color32 extreme_bg_color;
    std::optional<Color32> text_edit_bg_color;  // none: the extreme background
    Color32 text_cursor;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    float window_rounding = 0;
    Shadow window_shadow;
    Color32 window_fill;
    Stroke window_stroke;
    float menu_rounding = 0;
    Color32 panel_fill;
    Shadow popup_shadow;
    float disabled_alpha = 0.5f;  // how much of its colour a disabled widget keeps
    bool operator==(const Visuals&) const = default;

    Color32 text_color() const { return override_text_color.value_or(widgets.noninteractive.fg_stroke.color); }
    Color32 weak_text() const;
    Color32 text_edit_bg() const { return text_edit_bg_color.value_or(extreme_bg_color); }
};

// The toolkit's own light and dark visuals.
Visuals standard_visuals(bool dark);

struct Spacing {
    Vec2 item_spacing{8, 3};
    Vec2 button_padding{4, 1};
    Vec2 interact_size{40, 18};  // minimum size of interactive widgets
    float menu_margin = 6;       // inner margin of menus and pop-ups, every side
    float icon_width = 14;       // the box of a check box
    float icon_spacing = 4;      // between an icon and its label
    float indent = 18;
    float scroll_bar_width = 10;
    float scroll_bar_inner_margin = 4;
    float scroll_floating_allocated_width = 0;
    bool operator==(const Spacing&) const = default;
};

// A font: its size in points and the name of its family (kProportional,
// kMonospace or a named family of the font definitions).
struct FontId {
    float size = 13;
    std::string family;
    bool operator==(const FontId&) const = default;
    auto operator<=>(const FontId&) const = default;
};
inline constexpr const char* kProportional = "proportional";
inline constexpr const char* kMonospace = "monospace";

// Names of the text styles that widgets use.
inline constexpr const char* kSmall = "Small";
inline constexpr const char* kBody = "Body";
inline constexpr const char* kButton = "Button";
inline constexpr const char* kHeading = "Heading";
inline constexpr const char* kMono = "Monospace";

struct Style {
    std::map<std::string, FontId> text_styles;
    Spacing spacing;
    float animation_time = 1.0f / 12;  // seconds
    Visuals visuals;
    bool operator==(const Style&) const = default;

    // The style's font of a text style; the body font when it has none of that name.
    FontId font(const std::string& text_style) const;
};

Style default_style(bool dark);

// The fonts: named font data and families, each an ordered list of font
// data names (a glyph comes from the first font of the list that has it).
struct FontData {
    std::span<const std::uint8_t> bytes;  // lives for the whole run; empty: the toolkit's built-in font
};
inline constexpr const char* kBuiltinFont = "toolkit-default";

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<std::string, std::vector<std::string>> families;
};

// The built-in font alone, behind both standard families.
FontDefinitions default_font_definitions();

// The code points the font atlas holds: Latin, Latin-1, Latin Extended-A,
// Cyrillic, general punctuation, arrows (× lies in Latin-1), the replacement
// character and the private-use icons. Pairs of first and last, ending in 0.
std::span<const std::uint32_t> glyph_ranges();

}  // namespace orvo::ui::tk
