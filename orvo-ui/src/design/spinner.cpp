// The spinner.

#include "orvo_ui/design/spinner.hpp"

#include "orvo_ui/design/wrapped_text.hpp"

#include <imgui.h>

#include <cmath>

namespace orvo::ui::design {

void paint_spinner(ImDrawList* list, double time, tk::Vec2 center, float size, tk::Color32 color) {
    const float radius = size / 2 - 1;
    const float start = float(std::fmod(time * 2.0 * M_PI, 2.0 * M_PI));
    list->PathArcTo({center.x, center.y}, radius, start, start + float(M_PI) * 1.5f, 24);
    list->PathStroke(IM_COL32(color.r, color.g, color.b, color.a), 0, 2.0f);
}

void working_note(tk::Ui& ui, const std::string& note) {
    ui.horizontal([&](tk::Ui& row) {
        const float side = row.style().spacing.interact_size.y;
        const tk::Rect spot = row.allocate({side, side});
        paint_spinner(row.painter(), row.ctx().time(), spot.center(), side, row.visuals().weak_text());
        wrapped_text(row, note);
    });
    ui.ctx().request_repaint();
}

}  // namespace orvo::ui::design
