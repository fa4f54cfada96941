// The field pair and the disclosure.

#include "orvo_ui/design/layout.hpp"

#include "orvo_ui/design/install.hpp"

#include <algorithm>

namespace orvo::ui::design {

void field_pair(tk::Ui& ui, const std::function<void(tk::Ui&)>& first, const std::function<void(tk::Ui&)>& second) {
    const float available = ui.available_width();
    if (available < kFieldPairColumns) {
        first(ui);
        second(ui);
        return;
    }
    const float gap = ui.style().spacing.item_spacing.x;
    const float column = (available - gap) / 2;
    const tk::Vec2 at = ui.next_position();
    tk::Ui left = ui.child_at(at, column, tk::Layout::TopDown);
    first(left);
    tk::Ui right = ui.child_at({at.x + column + gap, at.y}, column, tk::Layout::TopDown);
    second(right);
    const tk::Rect a = left.min_rect(), b = right.min_rect();
    ui.take_rect({at, {at.x + available, std::max(a.max.y, b.max.y)}});
}

float disclosure_header(tk::Ui& ui, const Text& title, const std::string& id, bool default_open) {
    ui.add_space(4);
    tk::separator(ui);
    tk::CollapsingHeader header;
    header.title = std::string(title.get());
    header.font = tk::FontId{13, kInterSemiBold};
    header.id_salt = id;
    header.default_open = default_open;
    return tk::collapsing_header(ui, header);
}

void disclosure_body(tk::Ui& ui, const std::string& id, float openness, const std::function<void(tk::Ui&)>& body) {
    tk::collapsing_body(ui, id, openness, body);
}

}  // namespace orvo::ui::design
