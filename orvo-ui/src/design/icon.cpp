// Icon painting and the icon buttons.

#include "orvo_ui/design/icon.hpp"

#include "orvo_ui/design/install.hpp"
#include "orvo_core/utf8.hpp"

#include <imgui.h>

namespace orvo::ui::design {

namespace {

using tk::Color32;

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

// A glyph of the family centred on `center`: the centre of its layout box
// (advance wide, one line high) lies there.
void paint_glyph(const tk::Ui& ui, std::uint16_t code, const char* family, tk::Vec2 center, float size, Color32 color) {
    std::string text;
    core::utf8::append_scalar(text, code);
    const tk::FontId id{size, family};
    ImFont* font = ui.font(id);
    if (font == nullptr) return;
    const float line = ui.ctx().font_line_size(id);
    const ImVec2 box = font->CalcTextSizeA(line, FLT_MAX, 0, text.c_str(), text.c_str() + text.size());
    if (box.x <= 0 || box.y <= 0) return;
    ui.painter()->AddText(font, line, {center.x - box.x / 2, center.y - box.y / 2}, color.packed(), text.c_str(),
                          text.c_str() + text.size());
}

void paint_dots_frame(ImDrawList* list, tk::Vec2 c, float s, Color32 color) {
    const float w = 0.96f * s, h = 0.76f * s, stroke = s / 11;
    const ImU32 col = color.packed();
    // The stroke lies inside the rectangle.
    tk::stroke_rect(list, {{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}}, stroke / 2, 2, ImDrawFlags_RoundCornersAll,
                    {stroke, color});
    for (const float dy : {-0.11f * s, 0.11f * s}) {
        list->AddCircleFilled({c.x - 0.23f * s, c.y + dy}, 0.077f * s, col, 16);
        list->AddCircleFilled({c.x, c.y + dy}, 0.06f * s, col, 16);
        list->AddCircleFilled({c.x + 0.23f * s, c.y + dy}, 0.043f * s, col, 12);
    }
}

void paint_pointer(ImDrawList* list, tk::Vec2 c, float s, Color32 color) {
    const float width = s / 10;
    if (!(width > 0) || color.is_transparent()) return;
    static constexpr float kPoints[7][2] = {{-0.36f, -0.44f}, {0.39f, 0.07f}, {0.08f, 0.13f}, {0.24f, 0.40f},
                                            {0.08f, 0.49f},   {-0.08f, 0.21f}, {-0.28f, 0.44f}};
    ImVec2 points[7];
    for (int i = 0; i < 7; ++i) points[i] = {c.x + kPoints[i][0] * s, c.y + kPoints[i][1] * s};
    list->AddPolyline(points, 7, color.packed(), ImDrawFlags_Closed, width);
}

}  // namespace

void Icon::paint(const tk::Ui& ui, tk::Vec2 center, float size, Color32 color) const {
    switch (code) {
        case 0xE000: paint_glyph(ui, code, kMark, center, size, kMarkColor); break;
        case 0xE001: paint_dots_frame(ui.painter(), center, size, color); break;
        case 0xE002: paint_pointer(ui.painter(), center, size, color); break;
        default: paint_glyph(ui, code, kLucide, center, size, color); break;
    }
}

tk::Atom Icon::atom(float size, std::optional<Color32> color) const {
    const Icon icon = *this;
    tk::Atom a = tk::Atom::painted({size, size}, [icon, size](const tk::Ui& ui, const tk::Rect& r, Color32 text_color) {
        icon.paint(ui, r.center(), size, text_color);
    });
    a.color = color;
    return a;
}

tk::Button Icon::button(std::string label) const {
    tk::Button b;
    b.content.push_back(atom(15));
    b.content.push_back(tk::Atom::of_text(std::move(label), {}));
    b.gap = 6;
    b.min_size = {0, 30};
    return b;
}

tk::Button Icon::quiet(std::string label) const {
    tk::Button b = button(std::move(label));
    b.frame_when_inactive = false;
    return b;
}

tk::Response Icon::centered(tk::Ui& ui, tk::Button b, float size, std::optional<Color32> color) const {
    tk::Response resp = tk::button(ui, std::move(b));
    if (ImGui::IsRectVisible(im(resp.rect.min), im(resp.rect.max))) {
        const tk::Visuals& v = ui.visuals();
        Color32 c = color.value_or(v.override_text_color.value_or(v.widgets.of(resp.state()).fg_stroke.color));
        if (!resp.enabled) c = tk::mix_gamma(Color32::transparent(), c, v.disabled_alpha);
        paint(ui, resp.rect.center(), size, c);
    }
    return resp;
}

tk::Response Icon::tool_button(tk::Ui& ui, std::string label, bool selected, bool enabled) const {
    tk::Button b;
    b.min_size = {32, 30};
    b.frame_when_inactive = false;
    b.label = label;
    b.enabled = enabled;
    std::optional<Color32> color;
    if (selected) {
        b.selected = true;
        b.frame_when_inactive = true;
        color = ui.visuals().selection.stroke.color;
    }
    tk::Response resp = centered(ui, std::move(b), 16, color);
    resp.label = std::move(label);
    if (resp.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
    return resp;
}

FilledAction Icon::filled_action(std::string label, Color32 fill, bool icon_only) const {
    return FilledAction{*this, std::move(label), fill, icon_only};
}

Color32 filled_action_fill(Color32 fill, float hover, bool pressed) {
    if (pressed) return tk::mix_gamma(fill, Color32::black(), 0.07f);
    return tk::mix_gamma(fill, Color32::white(), hover * 0.075f);
}

tk::Response FilledAction::show(tk::Ui& ui, bool enabled) const {
    tk::Button b;
    const std::string salt = "##filled_action/" + label;
    b.id_salt = salt;
    b.label = label;
    b.enabled = enabled;
    if (icon_only) {
        b.min_size = {32, 30};
    } else {
        b.content.push_back(icon.atom(15, Color32::white()));
        b.content.push_back(tk::Atom::of_text(label, {13, kInterSemiBold}, Color32::white()));
        b.gap = 7;
        b.min_size = {0, 31};
    }
    b.rounding = 6;
    // The filled action is the sheet's default: its keyboard focus starts there.
    b.preferred_focus = true;
    tk::Context& ctx = ui.ctx();
    const Color32 base = fill;
    b.restyle = [&ctx, base, salt](tk::Button& button, const tk::Response& r) {
        const float hover = ctx.animate_bool(tk::id_of(salt + "action_hover"), r.hovered && r.enabled);
        const Color32 now = filled_action_fill(base, hover, r.held);
        button.fill = now;
        button.stroke = tk::Stroke{1, tk::mix_gamma(now, Color32::white(), 0.19f)};
    };
    tk::Response resp = icon_only ? icon.centered(ui, std::move(b), 16, Color32::white()) : tk::button(ui, std::move(b));
    resp.label = label;
    if (resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
    return resp;
}

}  // namespace orvo::ui::design
