#include "orvo_ui/timeline/lanes.hpp"

#include "orvo_ui/sequence/view.hpp"
#include "orvo_ui/timeline/source_lanes.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::timeline {

namespace {

constexpr const char* kFocusTarget = "timeline_lanes_keyboard";

}  // namespace

FrameGeometry frame_geometry(const FrameInput& in) {
    FrameGeometry g;
    // A NaN zoom fails both comparisons and ends at 1.
    g.zoom = in.zoom >= 1 ? std::min(1024.0f, in.zoom) : 1.0f;
    g.width = std::max(in.available_width, 1.0f);
    g.header = kHeaderWidth + in.item_spacing_x + (in.source_view ? 12.0f : 0.0f);
    g.content = std::max(g.width - g.header, 1.0f);
    g.total = (g.zoom - 1) * g.content + g.width;
    const bool zoom_changed = !(g.zoom == in.zoom_at_frame_start);
    const double span = in.span.to_seconds();
    if ((in.go_to_start || zoom_changed) && span != 0) {
        const float r = float(in.position.to_seconds() / span);
        float anchor = g.header;
        if (!in.go_to_start) {
            const float before = in.zoom_at_frame_start * g.content * r + g.header - in.scroll;
            anchor = before >= 0 && before <= g.width ? before : g.width / 2;
        }
        g.offset = std::min(g.total - g.width, std::max(0.0f, g.header + g.content * r * g.zoom - anchor));
    }
    return g;
}

clip::Result lanes(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, bool go_to_start, float zoom_at_frame_start) {
    tk::Context& ctx = ui.ctx();
    const tk::Rect visible = ui.clip_rect();
    const tk::Vec2 pointer = {ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
    if (visible.contains(pointer)) clip.zoom_factor *= ctx.zoom_delta();

    const core::Manifest& m = clip.project.manifest;
    FrameInput in;
    in.zoom = clip.zoom_factor;
    in.zoom_at_frame_start = zoom_at_frame_start;
    in.available_width = ui.available_width();
    in.item_spacing_x = ui.style().spacing.item_spacing.x;
    in.source_view = clip.source_view;
    in.go_to_start = go_to_start;
    in.position = clip.source_view ? clip.source_playhead : clip.playhead;
    in.span = clip.source_view ? m.duration : m.edited_duration();
    in.scroll = clip.scroll;
    const FrameGeometry g = frame_geometry(in);
    clip.zoom_factor = g.zoom;

    // The focus target lies under the lanes, so that their widgets take the pointer first.
    const std::uint32_t focus_id = tk::id_of(kFocusTarget);
    ctx.set_temp("timeline_lanes_keyboard", std::make_shared<const std::uint32_t>(focus_id));
    const tk::Response focus = tk::focus_target(ui, focus_id, visible);

    tk::ScrollArea area;
    area.id_salt = std::string("time-scroll/") + (clip.source_view ? "1" : "0");
    area.horizontal = true;
    area.scroll_to_x = g.offset;
    area.content_width = g.total;
    clip::Result result;
    const tk::ScrollResponse scrolled = tk::scroll_area(ui, area, [&](tk::Ui& inner) {
        inner.set_width(g.total);
        const auto rows = clip.media_rows ? clip.media_rows : std::make_shared<const media_rows::MediaRows>();
        result = clip.source_view ? source_lanes(inner, clip, playing, seeked, *rows) : sequence::show(inner, clip, playing, seeked, *rows);
    });

    const tk::Rect inside{{std::max(scrolled.rect.min.x, visible.min.x), std::max(scrolled.rect.min.y, visible.min.y)},
                          {std::min(scrolled.rect.max.x, visible.max.x), std::min(scrolled.rect.max.y, visible.max.y)}};
    // On the press and again on the release, after the lanes' widgets took (and
    // hid) the focus for their own press and click.
    const ImGuiIO& io = ImGui::GetIO();
    const tk::Vec2 pressed_at{io.MouseClickedPos[ImGuiMouseButton_Left].x, io.MouseClickedPos[ImGuiMouseButton_Left].y};
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left)) && inside.contains(pointer) &&
        inside.contains(pressed_at))
        focus.request_focus();
    clip.scroll = scrolled.offset.x;
    return result;
}

tk::Color32 playhead_colour(const tk::Visuals& visuals) {
    return visuals.dark_mode ? tk::Color32{248, 191, 102, 255} : tk::Color32{150, 79, 16, 255};
}

bool has_focus(const tk::Context& ctx) {
    const auto id = ctx.temp<std::uint32_t>("timeline_lanes_keyboard");
    return id && ctx.has_focus(*id);
}

}  // namespace orvo::ui::timeline
