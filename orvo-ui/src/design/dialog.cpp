// The dialog pieces.

#include "orvo_ui/design/dialog.hpp"

#include "orvo_ui/design/titles.hpp"

#include <algorithm>

namespace orvo::ui::design::dialog {

namespace {
constexpr Text kClose{"Закрити", "Close"};
constexpr Text kCloseHover{"Закрити (Esc)", "Close (Esc)"};
}  // namespace

tk::Modal sheet(std::string id, const tk::Context& ctx) {
    const tk::Visuals& v = ctx.style().visuals;
    tk::Modal m;
    m.id = std::move(id);
    m.frame.fill = v.window_fill;
    m.frame.stroke = v.window_stroke;
    m.frame.shadow = v.window_shadow;
    m.frame.rounding = tk::Corners::same(12);
    return m;
}

float content_width(const tk::Context& ctx, float dialog_width) {
    return std::max(1.0f, std::min(ctx.viewport().inner_size.x - 24, dialog_width));
}

void prepare(tk::Ui& ui, float dialog_width) {
    ui.set_width(content_width(ui.ctx(), dialog_width));
    ui.spacing().item_spacing.y = 0;
}

bool header(tk::Ui& ui, Icon icon, const std::string& title, bool closable) {
    bool closed = false;
    tk::Frame frame;
    frame.inner_margin = {18, 18, 12, 12};
    tk::show_frame(ui, frame, [&](tk::Ui& inner) {
        inner.centered_row(tk::Layout::LeftToRight, 30, false, [&](tk::Ui& row) {
            row.spacing().item_spacing.x = 10;
            const float width = std::max(1.0f, row.available_width() - (closable ? 42 : 0));
            const tk::Vec2 at = row.next_position();
            tk::Ui area = row.child_at({at.x, at.y + 1}, width, tk::Layout::LeftToRight, false, 28);
            panel_title(area, icon, title);
            row.take_rect({at, {at.x + width, at.y + 30}});
            if (closable) {
                tk::Response r = Icon{0xE1B2}.tool_button(row, std::string(kClose.get()), false, true);
                r.on_hover_text(std::string(kCloseHover.get()));
                closed = r.clicked;
            }
        });
    });
    tk::separator(ui);
    return closed;
}

void body_frame(tk::Ui& ui, const std::function<void(tk::Ui&)>& content) {
    tk::Frame frame;
    frame.inner_margin = {18, 18, 10, 10};
    tk::show_frame(ui, frame, [&](tk::Ui& inner) {
        inner.spacing().item_spacing = {10, 8};
        content(inner);
    });
}

void footer(tk::Ui& ui, const std::function<void(tk::Ui&)>& content) {
    tk::separator(ui);
    tk::Frame frame;
    frame.inner_margin = {18, 18, 12, 12};
    frame.fill = ui.visuals().widgets.inactive.weak_bg_fill;
    frame.rounding = {0, 0, 11, 11};
    tk::show_frame(ui, frame, [&](tk::Ui& inner) {
        inner.centered_row(tk::Layout::RightToLeft, inner.style().spacing.interact_size.y, true, content);
    });
}

tk::Response check(tk::Ui& ui, bool& value, const Text& label) {
    const tk::Style saved = ui.style();
    const tk::Color32 text = saved.visuals.text_color();
    if (value) {
        tk::Widgets& w = ui.style_mut().visuals.widgets;
        for (tk::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active}) {
            v->fg_stroke.color = tk::Color32::white();
            v->bg_fill = kCheckedFill;
        }
    }
    tk::Response r = tk::checkbox(ui, value, std::string(label.get()), text);
    // The colours stay inside the row.
    ui.style_mut().visuals = saved.visuals;
    return r;
}

}  // namespace orvo::ui::design::dialog
