// Panel titles, group headings and the menu style.

#include "orvo_ui/design/titles.hpp"

#include "orvo_ui/design/install.hpp"

#include <imgui.h>

namespace orvo::ui::design {

void panel_title(tk::Ui& ui, Icon icon, const std::string& title) {
    ui.spacing().item_spacing.x = 10;
    const tk::Rect badge = ui.allocate({28, 28});
    const tk::Selection& sel = ui.visuals().selection;
    ui.painter()->AddRectFilled({badge.min.x, badge.min.y}, {badge.max.x, badge.max.y}, sel.bg_fill.packed(), 7);
    icon.paint(ui, badge.center(), 17, sel.stroke.color);
    tk::label(ui, title, tk::FontId{16, kInterSemiBold});
}

void group_heading(tk::Ui& ui, const std::string& text) {
    ui.add_space(4);
    tk::separator(ui);
    tk::label(ui, text, ui.style().font(tk::kHeading));
}

void menu_style(tk::Style& style) {
    style.spacing.item_spacing.y = 2;
    style.spacing.button_padding = {8, 4};
    tk::Widgets& w = style.visuals.widgets;
    w.inactive.weak_bg_fill = tk::Color32::transparent();
    for (tk::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) v->bg_stroke = {};
}

}  // namespace orvo::ui::design
