#include "orvo_ui/track_header.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace orvo::ui::track_header {

namespace {

constexpr Text kDisable{"Вимкнути доріжку", "Disable track"};
constexpr Text kEnable{"Увімкнути доріжку", "Enable track"};
constexpr Text kMute{"Вимкнути звук", "Mute"};
constexpr Text kUnmute{"Увімкнути звук", "Unmute"};

ImVec2 at(tk::Vec2 c, float dx, float dy) { return {c.x + dx, c.y + dy}; }

void paint_speaker(ImDrawList* list, tk::Vec2 c, bool on, ImU32 col) {
    const ImVec2 body[] = {at(c, -6, -1.8f), at(c, -3.4f, -1.8f), at(c, 0, -4.6f), at(c, 0, 4.6f), at(c, -3.4f, 1.8f), at(c, -6, 1.8f)};
    list->AddPolyline(body, 6, col, ImDrawFlags_Closed, 1.15f);
    if (on) {
        list->PathLineTo(at(c, 2, -2.4f));
        list->PathBezierQuadraticCurveTo(at(c, 4.4f, 0), at(c, 2, 2.4f));
        list->PathStroke(col, 0, 1.15f);
        list->PathLineTo(at(c, 4.3f, -4.5f));
        list->PathBezierQuadraticCurveTo(at(c, 8.8f, 0), at(c, 4.3f, 4.5f));
        list->PathStroke(col, 0, 1.15f);
    } else {
        list->AddLine(at(c, 2.5f, -2), at(c, 6.5f, 2), col, 1.15f);
        list->AddLine(at(c, 2.5f, 2), at(c, 6.5f, -2), col, 1.15f);
    }
}

void paint_eye(ImDrawList* list, tk::Vec2 c, bool on, ImU32 col) {
    list->AddBezierCubic(at(c, -6.4f, 0), at(c, -2.6f, -5.3f), at(c, 2.6f, -5.3f), at(c, 6.4f, 0), col, 1.2f);
    list->AddBezierCubic(at(c, -6.4f, 0), at(c, -2.6f, 5.3f), at(c, 2.6f, 5.3f), at(c, 6.4f, 0), col, 1.2f);
    if (on)
        list->AddCircle(at(c, 0, 0), 1.6f, col, 16, 1.2f);
    else
        list->AddLine(at(c, -5.8f, -5), at(c, 5.8f, 5), col, 1.2f);
}

}  // namespace

bool Kind::is_audio() const {
    return member == Member::Microphone || member == Member::SystemAudio || member == Member::SoundEffects;
}

std::uint16_t Kind::icon_code() const {
    switch (member) {
        case Member::Screen: return 0xE11D;
        case Member::Camera: return 0xE064;
        case Member::Zoom: return 0xE151;
        case Member::Microphone: return 0xE118;
        case Member::SystemAudio: return 0xE55A;
        case Member::SoundEffects: return 0xE29B;
        case Member::Annotations: return 0xE4F0;
        case Member::Captions: return 0xE198;
        case Member::Icon: return icon;
    }
    return icon;
}

std::string Kind::toggle_text(const std::string& label, bool enabled) const {
    const Text& action = is_audio() ? (enabled ? kMute : kUnmute) : (enabled ? kDisable : kEnable);
    return fmt::format("{} · {}", label, action.get());
}

bool Kind::show(tk::Ui& ui, const tk::Rect& rect, const std::string& label, bool& enabled, bool split) const {
    tk::Context& ctx = ui.ctx();
    const tk::Visuals& vis = ui.visuals();
    const float left = rect.min.x, top = rect.min.y, right = rect.max.x, bottom = rect.max.y;
    const float middle = (top + bottom) / 2;
    const std::uint32_t row = tk::id_of(label);

    const tk::Rect toggle_rect = split ? tk::Rect{{left, top}, {left + 24, bottom}} : rect;
    tk::Response toggle = tk::interact(ui, tk::id_chain(row, "enabled"), toggle_rect, tk::Sense::Click);
    if (toggle.clicked) {
        enabled = !enabled;
        toggle.changed = true;
    }
    if (toggle.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
    toggle.on_hover_text(toggle_text(label, enabled));
    ctx.record_access({toggle.id, tk::AccessRole::Toggle, label, false, enabled, toggle.hover_text, toggle.rect.min, toggle.rect.max});

    bool selected = false;
    std::optional<tk::Response> select;
    if (split) {
        select = tk::interact(ui, tk::id_chain(row, "select"), {{left + 24, top}, {right, bottom}}, tk::Sense::Click);
        if (select->hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
        select->on_hover_text(label);
        selected = select->clicked;
        ctx.record_access({select->id, tk::AccessRole::Button, label, false, std::nullopt, label, select->rect.min, select->rect.max});
    }

    // A header out of sight (a lane scrolled away below) takes input as above and paints nothing.
    if (!timeline::in_sight(rect, ui.clip_rect())) return selected;
    ImDrawList* list = ui.painter();
    list->PushClipRect({left, top}, {right, bottom}, true);
    const tk::Color32 hover_fill = vis.widgets.hovered.weak_bg_fill;
    auto backdrop = [&](const tk::Response& r) {
        if (r.hovered || r.has_focus)
            list->AddRectFilled({r.rect.min.x + 1, r.rect.min.y + 1}, {r.rect.max.x - 1, r.rect.max.y - 1}, hover_fill.packed(), 4);
    };
    backdrop(toggle);
    if (select) backdrop(*select);
    const tk::Color32 glyph = toggle.hovered || toggle.has_focus ? vis.text_color() : vis.weak_text();
    const tk::Vec2 glyph_center{left + 12, middle};
    if (is_audio())
        paint_speaker(list, glyph_center, enabled, glyph.packed());
    else
        paint_eye(list, glyph_center, enabled, glyph.packed());
    const tk::Color32 divider = vis.widgets.noninteractive.bg_stroke.color;
    list->AddLine({left + 24, top}, {left + 24, bottom}, divider.packed(), 1);
    const tk::Color32 ink = enabled ? vis.text_color() : vis.weak_text();
    design::Icon{icon_code()}.paint(ui, {left + 37, middle}, 13, ink);
    const tk::FontId font = ui.style().font(tk::kSmall);
    const std::string shown = tk::ellipsized_text(ui, label, font, std::max(right - left - 54, 1.0f));
    const tk::Vec2 size = ui.text_size(shown, font);
    list->AddText(ui.font(font), ctx.font_line_size(font), {left + 49, middle - size.y / 2}, ink.packed(), shown.c_str(),
                  shown.c_str() + shown.size());
    list->AddLine({right - 0.5f, top}, {right - 0.5f, bottom}, divider.packed(), 1);
    list->PopClipRect();
    return selected;
}

}  // namespace orvo::ui::track_header
