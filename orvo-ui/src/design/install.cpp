// The design's fonts, text styles, spacing and palettes.

#include "orvo_ui/design/install.hpp"

#include "orvo_core/embedded_file.hpp"

#include <array>
#include <string>

ORVO_EMBED_FILE(orvo_design_inter, ORVO_FONT_INTER_REGULAR);
ORVO_EMBED_FILE(orvo_design_inter_medium, ORVO_FONT_INTER_MEDIUM);
ORVO_EMBED_FILE(orvo_design_inter_semibold, ORVO_FONT_INTER_SEMIBOLD);
ORVO_EMBED_FILE(orvo_design_plex_mono, ORVO_FONT_PLEX_MONO);
ORVO_EMBED_FILE(orvo_design_lucide, ORVO_FONT_LUCIDE_SUBSET);
ORVO_EMBED_FILE(orvo_design_mark, ORVO_FONT_MARK);
extern "C" const std::uint8_t orvo_design_inter_begin[], orvo_design_inter_end[];
extern "C" const std::uint8_t orvo_design_inter_medium_begin[], orvo_design_inter_medium_end[];
extern "C" const std::uint8_t orvo_design_inter_semibold_begin[], orvo_design_inter_semibold_end[];
extern "C" const std::uint8_t orvo_design_plex_mono_begin[], orvo_design_plex_mono_end[];
extern "C" const std::uint8_t orvo_design_lucide_begin[], orvo_design_lucide_end[];
extern "C" const std::uint8_t orvo_design_mark_begin[], orvo_design_mark_end[];

namespace orvo::ui::design {

namespace {

using tk::Color32;
using tk::Stroke;

struct Embedded {
    std::string_view name;
    const std::uint8_t* begin;
    const std::uint8_t* end;
};
// Inter Medium and SemiBold are Inter's static instances at weights 500 and
// 600: ImGui cannot apply a font variation, so the weights come as files.
const std::array<Embedded, 6> kEmbedded = {{
    {kInterData, orvo_design_inter_begin, orvo_design_inter_end},
    {kInterMediumData, orvo_design_inter_medium_begin, orvo_design_inter_medium_end},
    {kInterSemiBoldData, orvo_design_inter_semibold_begin, orvo_design_inter_semibold_end},
    {kPlexMonoData, orvo_design_plex_mono_begin, orvo_design_plex_mono_end},
    {kLucideData, orvo_design_lucide_begin, orvo_design_lucide_end},
    {kMarkData, orvo_design_mark_begin, orvo_design_mark_end},
}};

struct WidgetColors {
    Color32 stroke, foreground, fill;
};

// One theme's palette.
struct Palette {
    Color32 accent, weak_text, text_field;
    Color32 noninteractive_stroke, noninteractive_text;
    WidgetColors inactive, hovered, active, open;
    std::uint8_t shadow_alpha;
    Color32 window_stroke, selection_fill, hyperlink, faint_bg, extreme_bg, window_fill, panel_fill;
};

constexpr Color32 c(std::uint32_t hex) { return Color32::rgb(hex); }

constexpr Palette kLight = {
    kAccentLight, c(0x605F6A), c(0xFFFFFF),
    c(0xE0DFE4), c(0x27262C),
    {c(0xCFCED5), c(0x27262C), c(0xFFFFFF)},
    {c(0xB0ADAC), c(0x27262C), c(0xF6F5F4)},
    {kAccentLight, c(0x27262C), c(0xECE9E7)},
    {c(0xBCB8B7), c(0x27262C), c(0xF2F0EE)},
    38,
    c(0xD7D6DC), c(0xF8E6DF), c(0xA63520), c(0xF4F4F6), c(0xEDEDF0), c(0xFFFFFF), c(0xFAFAFB),
};

constexpr Palette kDark = {
    kAccentDark, c(0xA9A8B1), c(0x17171A),
    c(0x333338), c(0xEDECF0),
    {c(0x424148), c(0xEDECF0), c(0x2D2D32)},
    {c(0x5A585B), c(0xEDECF0), c(0x38373A)},
    {kAccentDark, c(0xEDECF0), c(0x2A2828)},
    {c(0x555252), c(0xEDECF0), c(0x383636)},
    96,
    c(0x3F3F44), c(0x442D29), c(0xFFA18C), c(0x18181B), c(0x131316), c(0x252529), c(0x1C1C1F),
};

void apply(tk::WidgetVisuals& v, const WidgetColors& w) {
    v.bg_stroke = {1, w.stroke};
    v.fg_stroke.color = w.foreground;
    v.bg_fill = v.weak_bg_fill = w.fill;
    v.rounding = 6;
    v.expansion = 0;
}

tk::Visuals designed_visuals(bool dark) {
    const Palette& p = dark ? kDark : kLight;
    tk::Visuals v = tk::standard_visuals(dark);
    v.weak_text_color = p.weak_text;
    v.text_edit_bg_color = p.text_field;
    v.widgets.noninteractive.bg_stroke = {1, p.noninteractive_stroke};
    v.widgets.noninteractive.fg_stroke.color = p.noninteractive_text;
    apply(v.widgets.inactive, p.inactive);
    apply(v.widgets.hovered, p.hovered);
    apply(v.widgets.active, p.active);
    apply(v.widgets.open, p.open);
    v.window_shadow = {{0, 7}, 24, 0, Color32::black_alpha(p.shadow_alpha)};
    v.window_stroke = {1, p.window_stroke};
    v.popup_shadow = {{0, 3}, 12, 0, Color32::black_alpha(p.shadow_alpha)};
    v.text_cursor = p.accent;
    v.selection = {p.selection_fill, {1.5f, p.accent}};
    v.hyperlink_color = p.hyperlink;
    v.faint_bg_color = p.faint_bg;
    v.extreme_bg_color = p.extreme_bg;
    v.window_rounding = 10;
    v.window_fill = p.window_fill;
    v.menu_rounding = 7;
    v.panel_fill = p.panel_fill;
    return v;
}

}  // namespace

std::span<const std::uint8_t> embedded_font(std::string_view data_name) {
    for (const Embedded& e : kEmbedded)
        if (e.name == data_name) return {e.begin, e.end};
    return {};
}

tk::FontDefinitions font_definitions() {
    tk::FontDefinitions d = tk::default_font_definitions();
    for (const Embedded& e : kEmbedded) d.font_data[std::string(e.name)] = tk::FontData{{e.begin, e.end}};
    auto& proportional = d.families[tk::kProportional];
    proportional.insert(proportional.begin(), std::string(kInterData));
    for (const std::string_view weight : {kInterMediumData, kInterSemiBoldData}) {
        auto family = proportional;
        family.front() = std::string(weight);
        d.families[std::string(weight)] = family;
    }
    auto& mono = d.families[tk::kMonospace];
    mono.insert(mono.begin(), {std::string(kPlexMonoData), std::string(kInterData)});
    d.families[kLucide] = {std::string(kLucideData)};
    d.families[kMark] = {std::string(kMarkData)};
    return d;
}

std::vector<tk::FontId> atlas_fonts() {
    // The body first: it is the toolkit's default font. Every size a text is drawn
    // at has its own glyphs (one scaled from another size looks soft).
    return {
        {13, tk::kProportional}, {12, tk::kProportional}, {13, tk::kMonospace},
        {12, tk::kMonospace},    {11, tk::kMonospace},
        {13, kInterMedium},      {13, kInterSemiBold},    {16, kInterSemiBold},
        {18, kInterSemiBold},    {34, kInterSemiBold},
        {12, kLucide},           {14, kLucide},           {15, kLucide},
        {16, kLucide},           {17, kLucide},           {16, kMark},
        {32, kMark},
    };
}

tk::Style designed_style(const tk::Style& current, bool dark, bool reduce_motion) {
    tk::Style s = current;
    s.text_styles[tk::kHeading] = {13, kInterSemiBold};
    s.text_styles[tk::kBody] = {13, tk::kProportional};
    s.text_styles[tk::kButton] = {13, kInterMedium};
    s.text_styles[tk::kSmall] = {12, tk::kProportional};
    s.text_styles[tk::kMono] = {13, tk::kMonospace};
    tk::Spacing& sp = s.spacing;
    sp.item_spacing = {8, 6};
    sp.button_padding = {10, 5};
    sp.interact_size.y = 28;
    sp.menu_margin = 8;
    sp.icon_spacing = 6;
    sp.scroll_bar_inner_margin = 12;
    sp.scroll_floating_allocated_width = sp.scroll_bar_width + 12;
    s.animation_time = reduce_motion ? 0.0f : 0.14f;
    s.visuals = designed_visuals(dark);
    return s;
}

void install(tk::Context& ctx) {
    ctx.set_fonts(font_definitions(), atlas_fonts());
    const bool reduce_motion = ctx.desktop().reduce_motion;
    for (const bool dark : {true, false}) ctx.set_style_of(dark, designed_style(ctx.style_of(dark), dark, reduce_motion));
    ctx.request_repaint();
}

}  // namespace orvo::ui::design
