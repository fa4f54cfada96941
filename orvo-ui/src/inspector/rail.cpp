#include "orvo_ui/inspector/rail.hpp"

#include "controls.hpp"
#include "texts.hpp"

#include "orvo_ui/design/titles.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo::ui::inspector {

namespace {

struct Entry {
    Text label;
    std::uint16_t icon;
};

constexpr std::array<Entry, 9> kEntries{{
    {{"Кліп", "Clip"}, 0xE0D0},
    {{"Зум", "Zoom"}, 0xE1B6},
    {{"Фон", "Background"}, 0xE529},
    {{"Звук", "Audio"}, 0xE55A},
    {{"Властивості елемента", "Element properties"}, 0xE4B3},
    {{"Анотації", "Annotations"}, 0xE51D},
    {{"Кроки", "Steps"}, 0xE29B},
    {{"Субтитри", "Captions"}, 0xE198},
    {{"Камера", "Camera"}, 0xE064},
}};

constexpr float kButton = 36;
constexpr float kSpacing = 4;
constexpr float kMargin = 8;
constexpr float kGlyph = 17;
constexpr const char* kMorePopup = "inspector_more_sections";
constexpr std::uint16_t kMoreIcon = 0xE06D;

const Entry& entry(Section s) { return kEntries[std::size_t(s) % kEntries.size()]; }

// A 36-point square showing only the icon; its frame only while hovered, pressed or selected.
tk::Response rail_button(tk::Ui& ui, design::Icon icon, const std::string& name, const std::string& id, bool selected) {
    tk::Button b;
    b.min_size = {kButton, kButton};
    b.exact_width = kButton;
    b.frame_when_inactive = false;
    b.selected = selected;
    b.id_salt = id;
    b.label = name;
    tk::Response r = icon.centered(ui, std::move(b), kGlyph,
                                   selected ? std::optional<tk::Color32>(ui.visuals().selection.stroke.color) : std::nullopt);
    r.label = name;
    r.on_hover_text(name);
    if (r.has_focus && !r.hovered) tk::show_tooltip(name);
    if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
    controls::record(ui, r, tk::AccessRole::Button, name, selected);
    return r;
}

}  // namespace

Text label(Section section) { return entry(section).label; }
design::Icon icon(Section section) { return design::Icon{entry(section).icon}; }

std::vector<Section> rail_sections(const core::Manifest& manifest, Section selected) {
    std::vector<Section> list{Section::Clip, Section::Zoom, Section::Background, Section::Audio, Section::Captions,
                              Section::Steps};
    if (manifest.camera) list.push_back(Section::Camera);
    if (!manifest.ink.get().empty() || selected == Section::Annotations) list.push_back(Section::Annotations);
    if (!manifest.graphics.empty()) list.push_back(Section::ElementProperties);
    return list;
}

std::size_t rail_capacity(float available_height) {
    const float slots = std::floor((available_height + kSpacing) / (kButton + kSpacing));
    if (!(slots >= 1)) return 1;
    return std::size_t(slots);
}

RailSplit split_rail(const std::vector<Section>& list, std::size_t capacity) {
    RailSplit split;
    capacity = std::max<std::size_t>(capacity, 1);
    if (list.size() <= capacity) {
        split.shown = list;
        return split;
    }
    split.shown.assign(list.begin(), list.begin() + std::ptrdiff_t(capacity - 1));
    split.hidden.assign(list.begin() + std::ptrdiff_t(capacity - 1), list.end());
    return split;
}

bool opens_on_click(bool open, Section selected, Section clicked) { return !open || clicked != selected; }

bool rail(tk::Context& ctx, clip::Clip& clip, bool& open) {
    const std::vector<Section> list = rail_sections(clip.project.manifest, clip.section);
    if (std::find(list.begin(), list.end(), clip.section) == list.end()) clip.section = Section::Clip;

    const auto [left, top, right, bottom] = ctx.panel_space();
    (void)left;
    (void)right;
    const RailSplit split = split_rail(list, rail_capacity(bottom - top - 2 * kMargin));

    std::optional<Section> clicked;
    tk::Panel panel;
    panel.id = "inspector_rail";
    panel.side = tk::PanelSide::Right;
    panel.exact_size = kRailWidth;
    panel.frame.inner_margin = tk::Margin::same(kMargin);
    panel.frame.fill = ctx.style().visuals.faint_bg_color;
    tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        ui.spacing().item_spacing.y = kSpacing;
        ui.spacing().button_padding = {4, 4};
        for (Section s : split.shown) {
            const std::string name(label(s).get());
            if (rail_button(ui, icon(s), name, std::string(label(s).en), open && s == clip.section).clicked) clicked = s;
        }
        if (split.hidden.empty()) return;
        const bool holds_selected =
            std::find(split.hidden.begin(), split.hidden.end(), clip.section) != split.hidden.end();
        const std::string more(texts::kMoreSections.get());
        const tk::Response r = rail_button(ui, design::Icon{kMoreIcon}, more, "more", open && holds_selected);
        if (r.clicked) {
            if (tk::popup_open(kMorePopup))
                tk::close_popup(kMorePopup);
            else
                tk::open_popup(kMorePopup);
        }
        tk::popup_left_of(ui, kMorePopup, r.rect, [&](tk::Ui& menu) {
            design::menu_style(menu.style_mut());
            for (Section s : split.hidden) {
                const std::string name(label(s).get());
                tk::Button b = icon(s).quiet(name);
                b.selected = s == clip.section;
                b.left_align = true;
                b.id_salt = std::string(label(s).en);
                if (controls::button(menu, std::move(b), name).clicked) {
                    clicked = s;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    });

    if (!clicked) return false;
    open = opens_on_click(open, clip.section, *clicked);
    clip.section = *clicked;
    return open;
}

}  // namespace orvo::ui::inspector
