#include "orvo_ui/captions/captions.hpp"

#include "../inspector/controls.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/inspector/canvas_palette.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace orvo::ui::captions {
namespace {

namespace controls = inspector::controls;
using core::CaptionPosition;
using core::CaptionStyle;
using core::TextFont;

constexpr design::Icon kResetIcon{0xE2A1};
constexpr tk::Color32 kHandleColor = tk::Color32::rgb(0xFFA18C);

struct Template {
    CaptionStyle style;
    const Text* label;
};
constexpr std::array<Template, 4> kTemplates = {{{CaptionStyle::classic, &kClassic},
                                                 {CaptionStyle::hype, &kHype},
                                                 {CaptionStyle::word_focus, &kWordFocus},
                                                 {CaptionStyle::neo_minimal, &kNeoMinimal}}};

std::string style_text(const Text& t) { return std::string(t.get()); }

std::string_view font_name(TextFont f) {
    switch (f) {
        case TextFont::source_serif4: return "Source Serif 4";
        case TextFont::ibm_plex_mono: return "IBM Plex Mono";
        case TextFont::inter: break;
    }
    return "Inter";
}

std::string font_label(std::optional<TextFont> font, CaptionStyle style) {
    if (!font) return fmt::format("{} · {}", kTemplateDefault.get(), font_name(template_font(style)));
    return std::string(font_name(*font));
}

// A drop-down of entries by label; the index chosen in this frame.
template <class T>
std::optional<T> choice(tk::Ui& ui, const Text& caption, const std::string& shown,
                        const std::vector<std::pair<T, std::string>>& entries, const T& current) {
    std::optional<T> picked;
    const tk::Response r = design::select_field(ui, caption, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = shown;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                ImGui::PushID(int(i));
                tk::Button b;
                b.content = {tk::Atom::of_text(entries[i].second, {})};
                b.selected = entries[i].first == current;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = "entry";
                if (controls::button(popup, b, entries[i].second).clicked) {
                    picked = entries[i].first;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, style_text(caption), false, std::nullopt, shown);
    return picked;
}

bool template_choice(tk::Ui& ui, clip::Clip& clip) {
    const CaptionStyle current = clip.project.manifest.caption_style;
    std::vector<std::pair<CaptionStyle, std::string>> entries;
    std::string shown;
    for (const Template& t : kTemplates) {
        entries.emplace_back(t.style, style_text(*t.label));
        if (t.style == current) shown = style_text(*t.label);
    }
    const auto picked = choice(ui, kCaptionStyle, shown, entries, current);
    if (!picked || *picked == current) return false;
    clip.project.manifest.caption_style = *picked;
    clip.changed();
    return true;
}

void position_row(tk::Ui& ui, CaptionPosition& position) {
    controls::text(ui, style_text(kPosition));
    ui.horizontal([&](tk::Ui& row) {
        const std::array<std::pair<const Text*, CaptionPosition>, 3> buttons = {
            {{&kTop, CaptionPosition{CaptionPosition::Top{}}},
             {&kCenter, CaptionPosition{CaptionPosition::Center{}}},
             {&kBottom, CaptionPosition{CaptionPosition::Bottom{}}}}};
        for (const auto& [label, value] : buttons) {
            tk::Button b;
            b.content = {tk::Atom::of_text(style_text(*label), {})};
            b.selected = position == value;
            if (controls::button(row, std::move(b), style_text(*label)).clicked) position = value;
        }
    });
    design::wrapped_text(ui, style_text(kDragHint));
}

// A colour well in sRGB; whether the user picked another colour.
bool color_well(tk::Ui& row, core::Rgb& rgb) {
    float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    ImGui::SetCursorScreenPos({row.next_position().x, row.next_position().y});
    ImGui::PushID("caption-text-color");
    bool changed = false;
    if (ImGui::ColorEdit3("##color", c, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        const core::Rgb picked{static_cast<std::uint8_t>(std::lround(std::clamp(c[0], 0.0f, 1.0f) * 255)),
                               static_cast<std::uint8_t>(std::lround(std::clamp(c[1], 0.0f, 1.0f) * 255)),
                               static_cast<std::uint8_t>(std::lround(std::clamp(c[2], 0.0f, 1.0f) * 255))};
        changed = picked != rgb;
        rgb = picked;
    }
    const std::uint32_t id = ImGui::GetItemID();
    ImGui::PopID();
    const tk::Rect rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                        {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    row.take_rect(rect);
    row.ctx().record_access({id, tk::AccessRole::Button, style_text(kTextColor), false, std::nullopt,
                             inspector::canvas_palette::hex_code(rgb), rect.min, rect.max, row.enabled()});
    return changed;
}

void typography(tk::Ui& ui, core::CaptionTypography& t, CaptionStyle style) {
    std::vector<std::pair<std::optional<TextFont>, std::string>> fonts = {{std::nullopt, font_label(std::nullopt, style)}};
    for (TextFont f : {TextFont::inter, TextFont::source_serif4, TextFont::ibm_plex_mono})
        fonts.emplace_back(f, std::string(font_name(f)));
    if (auto picked = choice(ui, kFont, font_label(t.font, style), fonts, t.font)) t.font = *picked;

    const float column = (ui.available_width() - ui.style().spacing.item_spacing.x) / 2;
    ui.horizontal([&](tk::Ui& row) {
        row.vertical([&](tk::Ui& left) {
            left.set_width(column);
            tk::label(left, style_text(kFontSize));
            double size = t.size_percent;
            controls::Number n;
            n.min = 50;
            n.max = 200;
            n.speed = 0.5f;
            n.decimals = 0;
            n.suffix = " %";
            n.width = column;
            if (controls::number(left, "caption_size", style_text(kFontSize), size, n))
                t.size_percent = static_cast<std::uint16_t>(std::lround(std::clamp(size, 50.0, 200.0)));
        });
        row.vertical([&](tk::Ui& right) {
            right.set_width(column);
            tk::label(right, style_text(kTextColor));
            right.horizontal([&](tk::Ui& line) {
                core::Rgb shown = t.color.value_or(template_color(style));
                if (color_well(line, shown)) t.color = shown;
                controls::text(line, inspector::canvas_palette::hex_code(shown));
            });
        });
    });
    const bool custom = t != core::CaptionTypography{};
    if (controls::icon_button(ui, kResetIcon, style_text(kResetText), true, custom).clicked) t = core::CaptionTypography{};
}

}  // namespace

TextFont template_font(CaptionStyle style) {
    return style == CaptionStyle::neo_minimal ? TextFont::ibm_plex_mono : TextFont::inter;
}

core::Rgb template_color(CaptionStyle style) {
    switch (style) {
        case CaptionStyle::hype: return {0xFF, 0xFF, 0x00};
        case CaptionStyle::neo_minimal: return {0x64, 0xBC, 0xFF};
        case CaptionStyle::classic:
        case CaptionStyle::word_focus: break;
    }
    return {0xFF, 0xFF, 0xFF};
}

clip::Result style_controls(tk::Ui& ui, clip::Clip& clip) {
    template_choice(ui, clip);
    CaptionPosition position = clip.project.manifest.caption_position;
    position_row(ui, position);
    if (auto r = clip.caption_position(position); !r) return r;
    tk::separator(ui);
    core::CaptionTypography t = clip.project.manifest.caption_typography;
    typography(ui, t, clip.project.manifest.caption_style);
    return clip.caption_typography(t);
}

core::Point moved_centre(const tk::Rect& start, const tk::Rect& picture, tk::Vec2 movement) {
    const float dx = std::clamp(movement.x, std::min(picture.min.x - start.min.x, 0.0f),
                                std::max(picture.max.x - start.max.x, 0.0f));
    const float dy = std::clamp(movement.y, std::min(picture.min.y - start.min.y, 0.0f),
                                std::max(picture.max.y - start.max.y, 0.0f));
    const tk::Vec2 centre{start.center().x + dx, start.center().y + dy};
    return core::Point{std::clamp(double(centre.x - picture.min.x) / double(picture.width()), 0.0, 1.0),
                       std::clamp(double(centre.y - picture.min.y) / double(picture.height()), 0.0, 1.0)};
}

clip::Result preview(tk::Ui& ui, const tk::Rect& picture, clip::Clip& clip, bool& playing, bool& inspector_visible) {
    const auto& box = clip.compositor().caption_bounds;
    if (!box || !(picture.min.x < picture.max.x && picture.min.y < picture.max.y)) return {};
    const tk::Vec2 size{picture.width(), picture.height()};
    const tk::Rect handle{{picture.min.x + size.x * float(box->left), picture.min.y + size.y * float(box->top)},
                          {picture.min.x + size.x * float(box->right), picture.min.y + size.y * float(box->bottom)}};
    const std::uint32_t id = tk::id_of("move_captions");
    const tk::Response r = tk::interact(ui, id, handle, tk::Sense::ClickAndDrag);
    controls::record(ui, r, tk::AccessRole::Button, style_text(kPosition));
    if (r.hovered || r.dragged) {
        tk::stroke_rect(ui.painter(), handle, 0.5f, 2, ImDrawFlags_RoundCornersAll, tk::Stroke{1, kHandleColor});
        ImGui::SetMouseCursor(r.dragged ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
    }
    const std::string key = fmt::format("move_captions/{}", id);
    if (r.clicked || r.drag_started) {
        playing = false;
        clip.section = inspector::Section::Captions;
    }
    if (r.drag_started) ui.ctx().set_temp<tk::Rect>(key, std::make_shared<const tk::Rect>(handle));
    if (r.dragged && r.press_origin && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (auto start = ui.ctx().temp<tk::Rect>(key)) {
            const ImVec2 now = ImGui::GetMousePos();
            const core::Point p = moved_centre(*start, picture, {now.x - r.press_origin->x, now.y - r.press_origin->y});
            if (auto moved = clip.caption_position(CaptionPosition::custom(p)); !moved) return moved;
            ui.ctx().request_repaint();
        }
    }
    if (r.clicked || r.drag_stopped) inspector_visible = true;
    return {};
}

}  // namespace orvo::ui::captions
