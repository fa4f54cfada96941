#include "orvo_ui/camera/lane.hpp"

#include "orvo_ui/sequence/view.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/toolkit/bands.hpp"
#include "orvo_ui/track_header.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace orvo::ui::camera {

namespace {

constexpr Text kCamera{"Камера", "Camera"};
constexpr Text kWebcam{"Вебкамера", "Webcam"};
constexpr Text kMoveHint{"Перемістити доріжку камери в часі", "Move the camera clip along the timeline"};
constexpr Text kTrimHint{"Обрізати лише камеру", "Trim the camera clip only"};

constexpr tk::Color32 kShown{45, 81, 122, 255};
constexpr tk::Color32 kHidden{96, 96, 96, 255};
constexpr tk::Color32 kSelected{255, 161, 140, 255};
constexpr tk::Color32 kPill{0, 0, 0, 178};
constexpr tk::Color32 kRemovedShade{0, 0, 0, 160};
constexpr tk::Color32 kGrip{173, 172, 186, 255};
constexpr Tick kOneMs{Tick::TICKS_PER_SECOND / 1000};
constexpr float kRowHeight = 34;
constexpr float kEdgeZone = 4.5f;

// The key of a zone's drag origin in the context's temporary data.
std::string origin_key(std::uint32_t zone_id) { return fmt::format("camera_clip/origin/{}", zone_id); }

// Ticks of a pointer movement on the axis (a non-number gives 0).
Tick delta_of(float dx, float width, Tick duration) {
    const double seconds = double(dx) / double(std::max(width, 1.0f)) * duration.to_seconds();
    return std::isfinite(seconds) ? Tick::from_seconds(seconds) : Tick::zero();
}

}  // namespace

core::CameraEdit dragged(const core::CameraEdit& origin, Zone zone, Tick delta, Tick duration, Tick media_end) {
    const Tick least = kOneMs.min(origin.length).min(duration - origin.start);
    core::CameraEdit e = origin;
    switch (zone) {
        case Zone::Body: e.start = (origin.start + delta).max(Tick::zero()).min(duration - least); break;
        case Zone::LeftEdge: {
            const Tick lo = Tick::zero() - origin.start.min(origin.offset);
            const Tick hi = (origin.length - least).min(duration - least - origin.start);
            const Tick d = delta.min(hi).max(lo);
            e.start = origin.start + d;
            e.offset = origin.offset + d;
            e.length = origin.length - d;
            break;
        }
        case Zone::RightEdge:
            e.length = (origin.length.min(duration - origin.start) + delta).max(least).min(media_end - origin.offset);
            break;
    }
    return e;
}

std::size_t row_camera(const core::Manifest& m, std::span<const std::size_t> row, Tick source_playhead, std::size_t current) {
    const auto cameras = m.cameras();
    for (const std::size_t c : row)
        if (c < cameras.size() && cameras[c].track->media_time(cameras[c].track->clip(m.duration), source_playhead)) return c;
    if (std::find(row.begin(), row.end(), current) != row.end()) return current;
    return row.front();
}

std::optional<Tick> first_kept_moment(const core::Manifest& m, const core::CameraEdit& placement) {
    const core::Trim trim = sequence::trim_window(m);
    auto spans = m.kept_spans_in(trim.start, trim.end);
    const Tick end = placement.start + placement.length;
    while (const auto s = spans.next()) {
        const Tick a = s->range.start.max(placement.start);
        if (a < s->range.end.min(end)) return a;
    }
    return std::nullopt;
}

clip::Result lane(tk::Ui& ui, clip::Clip& clip, std::span<const core::Trim> removed, bool& playing, bool& seeked, float left,
                  float width, const std::vector<std::vector<std::size_t>>& rows) {
    if (rows.empty()) return {};
    const tk::Visuals& vis = ui.visuals();
    const std::uint32_t scope = tk::id_of("camera-lane");
    const timeline::TimeAxis axis{left, std::max(width, 1.0f), clip.project.manifest.duration};
    const tk::Color32 head = timeline::playhead_colour(vis);
    const tk::FontId small = ui.style().font(tk::kSmall);
    const tk::Rect seen = ui.clip_rect();

    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::vector<std::size_t>& row = rows[n];
        const tk::Rect rect = ui.allocate({std::max(ui.available_width(), 1.0f), kRowHeight});
        ImDrawList* list = ui.painter();
        const core::Manifest& m = clip.project.manifest;
        const Tick duration = m.duration;

        bool shown = false;
        {
            const auto cameras = m.cameras();
            for (const std::size_t c : row)
                if (c < cameras.size() && cameras[c].overlay->visible) shown = true;
        }
        bool on = shown;
        const std::string label = rows.size() == 1 ? std::string(kCamera.get()) : fmt::format("{} {}", kCamera.get(), n + 1);
        const tk::Rect header{rect.min, {left - ui.style().spacing.item_spacing.x, rect.max.y}};
        if (track_header::Kind::camera().show(ui, header, label, on, true) && !row.empty()) {
            const std::size_t chosen = row_camera(m, row, clip.source_playhead, clip.camera);
            const auto cameras = m.cameras();
            if (chosen < cameras.size()) {
                const core::CameraEdit placement = cameras[chosen].track->clip(duration);
                if (!cameras[chosen].track->media_time(placement, clip.source_playhead))
                    if (const auto t = first_kept_moment(m, placement)) clip.seek(*t);
            }
            clip.camera = chosen;
            clip.section = inspector::Section::Camera;
            playing = false;
            seeked = true;
        }
        if (on != shown) clip.camera_visibility(row, on);

        list->AddRectFilled({left, rect.min.y}, {left + axis.width, rect.max.y}, vis.extreme_bg_color.packed(), 4);

        for (const std::size_t c : row) {
            const auto cameras = clip.project.manifest.cameras();
            if (c >= cameras.size()) continue;
            const core::CameraTrack& track = *cameras[c].track;
            const bool visible = cameras[c].overlay->visible;
            const core::CameraEdit placement = track.clip(duration);
            const float x0 = axis.x_at(placement.start), x1 = axis.x_at((placement.start + placement.length).min(duration));
            const tk::Rect block{{x0, rect.min.y}, {x1, rect.max.y}};
            const bool selected = clip.section == inspector::Section::Camera && clip.camera == c;

            list->AddRectFilled({x0, rect.min.y}, {x1, rect.max.y}, (visible ? kShown : kHidden).packed(), 4);
            if (visible && c < clip.camera_strips.size())
                clip.camera_strips[c].paint(list, block.expand(-1), placement.offset,
                                            placement.offset + placement.length.min(duration - placement.start));
            if (selected) tk::stroke_rect(list, block, 0.75f, 4, ImDrawFlags_RoundCornersAll, {1.5f, kSelected});
            if (x1 - x0 > kLabelFrom) {
                const std::string text(kWebcam.get());
                const tk::Vec2 size = ui.text_size(text, small);
                const float ty = block.center().y - size.y / 2;
                list->PushClipRect({x0, rect.min.y}, {x1, rect.max.y}, true);
                list->AddRectFilled({x0 + 9 - 3, ty - 1}, {x0 + 9 + size.x + 3, ty + size.y + 1}, kPill.packed(), 3);
                list->AddText(ui.font(small), ui.ctx().font_line_size(small), {x0 + 9, ty}, tk::Color32::white().packed(), text.c_str(),
                              text.c_str() + text.size());
                list->PopClipRect();
            }
            const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
            for (const core::Trim& r : removed) {
                const float a = std::max({axis.x_at(r.start), x0, seen.min.x}), b = std::min({axis.x_at(r.end), x1, seen.max.x});
                if (a < b && timeline::covers_pixel_column(a, b, scale))
                    tk::fill_band(list, {{a, rect.min.y}, {b, rect.max.y}}, kRemovedShade);
            }

            // Zones: body first, so that the edges take the pointer where they overlap it.
            bool clicked = false, started = false;
            std::optional<core::CameraEdit> next;
            const bool edges = x1 - x0 >= kEdgeZonesFrom;
            for (const Zone zone : {Zone::Body, Zone::LeftEdge, Zone::RightEdge}) {
                if (zone != Zone::Body && !edges) continue;
                const tk::Rect area = zone == Zone::Body       ? block
                                      : zone == Zone::LeftEdge ? tk::Rect{{x0, rect.min.y}, {std::min(x0 + kEdgeZone, x1), rect.max.y}}
                                                               : tk::Rect{{std::max(x1 - kEdgeZone, x0), rect.min.y}, {x1, rect.max.y}};
                const std::uint32_t id = tk::id_chain(scope, "camera_clip", {std::int64_t(c), std::int64_t(zone)});
                tk::Response r = zone == Zone::Body ? tk::interact_beneath(ui, id, area, tk::Sense::ClickAndDrag)
                                                    : tk::interact(ui, id, area, tk::Sense::ClickAndDrag);
                if (r.hovered || r.dragged) ui.ctx().set_cursor(zone == Zone::Body ? tk::CursorIcon::Grab : tk::CursorIcon::ResizeHorizontal);
                if (r.hovered) r.on_hover_text(std::string(zone == Zone::Body ? kMoveHint.get() : kTrimHint.get()));
                if (zone != Zone::Body) {
                    const float ex = zone == Zone::LeftEdge ? x0 : x1, my = rect.center().y;
                    list->AddRectFilled({ex - 1.5f, my - 6}, {ex + 1.5f, my + 6}, kGrip.packed(), 2);
                } else {
                    const std::string name = clip.project.manifest.camera_clips.empty() ? std::string(kCamera.get())
                                                                                        : fmt::format("{} {}", kCamera.get(), c + 1);
                    ui.ctx().record_access({r.id, tk::AccessRole::Button, name, selected, std::nullopt,
                                            std::string(kMoveHint.get()), block.min, block.max});
                }
                clicked = clicked || r.clicked;
                started = started || r.drag_started;
                if (zone == Zone::Body && r.clicked && !r.keyboard_activated && r.interact_pointer)
                    clip.seek(axis.time_at(r.interact_pointer->x));
                const std::string key = origin_key(id);
                if (r.drag_started) ui.ctx().set_temp(key, std::make_shared<const core::CameraEdit>(placement));
                if (r.dragged && r.press_origin) {
                    const auto origin = ui.ctx().temp<core::CameraEdit>(key);
                    const float px = r.interact_pointer ? r.interact_pointer->x : ImGui::GetIO().MousePos.x;
                    if (origin) {
                        const core::CameraEdit moved = dragged(*origin, zone, delta_of(px - r.press_origin->x, axis.width, duration),
                                                               duration, track.available_media_end(duration));
                        if (!(moved == placement)) next = moved;
                    }
                }
            }
            if (clicked || started) {
                playing = false;
                seeked = true;
                clip.section = inspector::Section::Camera;
            }
            if (clicked || started || next) clip.camera = c;
            if (next)
                if (auto r = clip.camera_edit(*next); !r) return r;
        }

        const float px = axis.x_at(clip.source_playhead);
        list->AddLine({px, rect.min.y}, {px, rect.max.y}, head.packed(), 1);
    }
    return {};
}

}  // namespace orvo::ui::camera
