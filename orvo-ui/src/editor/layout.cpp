// The editing screen's measures.

#include "orvo_ui/editor/layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo::ui::editor {

float timeline_height(float width, float height, const TimelineContent& content) {
    const bool wide = width >= kWideTimeline;
    const float upper = std::min(std::max(0.46f * height, wide ? 106.0f : 143.0f), std::max(height - 108.0f, 102.0f));
    const float lanes = kLaneHeight * float(std::min(content.lanes, kCountedLanes));
    const float needed = kCameraRowHeight * float(content.camera_rows) + (wide ? 158.0f : 194.0f) +
                         content.annotation_extra + lanes;
    return std::min(needed, upper);
}

float inspector_width(float available) { return std::min(kInspectorMax, std::max(kInspectorMin, 0.25f * available)); }

tk::Rect canvas_frame(const tk::Rect& area, float canvas_width, float canvas_height) {
    const float w = area.width(), h = area.height();
    if (!(canvas_width > 0) || !(canvas_height > 0)) return {area.center(), area.center()};
    const float ratio = canvas_width / canvas_height;
    const float height = std::max(0.0f, std::min(h, w / ratio));
    const float width = ratio * height;
    const tk::Vec2 c = area.center();
    return {{c.x - width / 2, c.y - height / 2}, {c.x + width / 2, c.y + height / 2}};
}

std::string time_field_text(double seconds) {
    const double scaled = std::round(std::max(seconds, 0.0) * 1000.0);
    // NaN became 0 above only when max chose 0; treat it as 0 here too.
    std::uint64_t ms = 0;
    if (std::isnan(scaled)) ms = 0;
    else if (scaled >= 18446744073709551615.0) ms = UINT64_MAX;
    else ms = std::uint64_t(scaled);
    return fmt::format("{:02}:{:02}.{:03}", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

}  // namespace orvo::ui::editor
