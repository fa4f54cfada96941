#pragma once
// The editing screen's measures, recomputed from the space left every frame:
// the timeline panel's height, the inspector's width, the inspector sheet's
// width, the preview's frame inside its area, and the time field's text.

#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <string>

namespace orvo::ui::editor {

// From this width the timeline toolbar needs one row less.
inline constexpr float kWideTimeline = 899;
inline constexpr float kLaneHeight = 29;
inline constexpr std::size_t kCountedLanes = 4;
inline constexpr float kCameraRowHeight = 37;
inline constexpr float kInspectorMin = 252, kInspectorMax = 304;
inline constexpr float kSheetMax = 344;
inline constexpr float kElementToolbarHeight = 58;
// The element toolbar's and the canvas's fill.
inline constexpr tk::Color32 kCanvasDark = tk::Color32::rgb(0x111113);
inline constexpr tk::Color32 kCanvasLight = tk::Color32::rgb(0xE4E3E8);

struct TimelineContent {
    std::size_t camera_rows = 0;
    float annotation_extra = 0;
    std::size_t lanes = 0;  // sound-effect lanes, audio rows and canvas elements
};

// The timeline panel's height for the root area's width and height.
float timeline_height(float width, float height, const TimelineContent& content);
// The inspector side panel's width for the width left beside it.
float inspector_width(float available);
// The largest rectangle of the canvas's proportions inside `area`, centred.
tk::Rect canvas_frame(const tk::Rect& area, float canvas_width, float canvas_height);
// Seconds as the time field shows them: "01:02.500".
std::string time_field_text(double seconds);

}  // namespace orvo::ui::editor
