// The toolkit's standard styles, colour mixing and the atlas's code points.

#include "orvo_ui/toolkit/style.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvo::ui::tk {

std::uint32_t Color32::packed() const {
    if (a == 0) return 0;
    // Opaque: each channel divides out to itself (most colours, painted thousands of times a frame).
    if (a == 255) return IM_COL32(r, g, b, 255);
    auto un = [&](std::uint8_t c) { return std::uint32_t(std::min(255, int(std::lround(c * 255.0 / a)))); };
    return IM_COL32(un(r), un(g), un(b), a);
}

Color32 mix_gamma(Color32 from, Color32 to, float t) {
    auto lerp = [t](std::uint8_t a, std::uint8_t b) {
        return std::uint8_t(std::clamp(std::lround(a + (float(b) - float(a)) * t), 0L, 255L));
    };
    return {lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b), lerp(from.a, to.a)};
}

const WidgetVisuals& Widgets::of(WidgetState s) const {
    switch (s) {
        case WidgetState::NonInteractive: return noninteractive;
        case WidgetState::Inactive: return inactive;
        case WidgetState::Hovered: return hovered;
        case WidgetState::Active: return active;
        case WidgetState::Open: return open;
    }
    return inactive;
}
WidgetVisuals& Widgets::of(WidgetState s) { return const_cast<WidgetVisuals&>(std::as_const(*this).of(s)); }

Color32 Visuals::weak_text() const {
    if (weak_text_color) return *weak_text_color;
    const Color32 t = text_color();
    return mix_gamma(t, window_fill, 0.4f);
}

Visuals standard_visuals(bool dark) {
    Visuals v;
    v.dark_mode = dark;
    auto gray = [](int level) { return Color32{std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), 255}; };
    if (dark) {
        v.widgets.noninteractive = {gray(27), gray(27), {1, gray(60)}, 2, {1, gray(140)}, 0};
        v.widgets.inactive = {gray(60), gray(60), {0, {}}, 2, {1, gray(180)}, 0};
        v.widgets.hovered = {gray(70), gray(70), {1, gray(150)}, 3, {1.5f, gray(240)}, 1};
        v.widgets.active = {gray(55), gray(55), {1, gray(255)}, 2, {2, gray(255)}, 1};
        v.widgets.open = {gray(45), gray(27), {1, gray(60)}, 2, {1, gray(210)}, 0};
        v.selection = {Color32::rgb(0x00385C), {1, Color32::rgb(0xC0DEFF)}};
        v.hyperlink_color = Color32::rgb(0x5AAAFF);
        v.faint_bg_color = gray(5);
        v.extreme_bg_color = gray(10);
        v.window_fill = gray(27);
        v.window_stroke = {1, gray(60)};
        v.panel_fill = gray(27);
        v.window_shadow = {{10, 20}, 15, 0, Color32::black_alpha(96)};
        v.popup_shadow = {{6, 10}, 8, 0, Color32::black_alpha(96)};
        v.warn_fg_color = Color32::rgb(0xFF8F00);
        v.error_fg_color = Color32::rgb(0xFF0000);
    } else {
        v.widgets.noninteractive = {gray(248), gray(248), {1, gray(190)}, 2, {1, gray(80)}, 0};
        v.widgets.inactive = {gray(230), gray(230), {0, {}}, 2, {1, gray(60)}, 0};
        v.widgets.hovered = {gray(220), gray(220), {1, gray(105)}, 3, {1.5f, Color32::black()}, 1};
        v.widgets.active = {gray(165), gray(165), {1, Color32::black()}, 2, {2, Color32::black()}, 1};
        v.widgets.open = {gray(220), gray(220), {1, gray(160)}, 2, {1, Color32::black()}, 0};
        v.selection = {Color32::rgb(0x90D1FF), {1, Color32::rgb(0x005AB4)}};
        v.hyperlink_color = Color32::rgb(0x009BFF);
        v.faint_bg_color = gray(245);
        v.extreme_bg_color = gray(255);
        v.window_fill = gray(248);
        v.window_stroke = {1, gray(190)};
        v.panel_fill = gray(248);
        v.window_shadow = {{10, 20}, 15, 0, Color32::black_alpha(25)};
        v.popup_shadow = {{6, 10}, 8, 0, Color32::black_alpha(25)};
        v.warn_fg_color = Color32::rgb(0xFF6400);
        v.error_fg_color = Color32::rgb(0xFF0000);
    }
    v.text_cursor = v.selection.stroke.color;
    v.window_rounding = 6;
    v.menu_rounding = 6;
    return v;
}

FontId Style::font(const std::string& text_style) const {
    if (const auto it = text_styles.find(text_style); it != text_styles.end()) return it->second;
    if (const auto it = text_styles.find(kBody); it != text_styles.end()) return it->second;
    return {13, kProportional};
}

Style default_style(bool dark) {
    Style s;
    s.text_styles = {
        {kSmall, {9, kProportional}},   {kBody, {12.5f, kProportional}}, {kButton, {12.5f, kProportional}},
        {kHeading, {18, kProportional}}, {kMono, {12, kMonospace}},
    };
    s.visuals = standard_visuals(dark);
    return s;
}

FontDefinitions default_font_definitions() {
    FontDefinitions d;
    d.font_data[kBuiltinFont] = FontData{};
    d.families[kProportional] = {kBuiltinFont};
    d.families[kMonospace] = {kBuiltinFont};
    return d;
}

namespace {
constexpr std::uint32_t kRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (× among them)
    0x0100, 0x017F,  // Latin Extended-A
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0x2190, 0x21FF,  // Arrows
    0xE000, 0xE6FF,  // private use: the icons and the mark
    0xFFFD, 0xFFFD,  // the replacement character
    0,
};
}  // namespace

std::span<const std::uint32_t> glyph_ranges() { return kRanges; }

}  // namespace orvo::ui::tk
