// The spinner.

#include "orvo_ui/design/spinner.hpp"

#include <imgui.h>

#include <cmath>

namespace orvo::ui::design {

void paint_spinner(ImDrawList* list, double time, tk::Vec2 center, float size, tk::Color32 color) {
    const float radius = size / 2 - 1;
    const float start = float(std::fmod(time * 2.0 * M_PI, 2.0 * M_PI));
    list->PathArcTo({center.x, center.y}, radius, start, start + float(M_PI) * 1.5f, 24);
    list->PathStroke(IM_COL32(color.r, color.g, color.b, color.a), 0, 2.0f);
}

}  // namespace orvo::ui::design
