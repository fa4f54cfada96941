#include "orvo_ui/audio_lane/audio_lane.hpp"

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_i18n/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvo::ui::audio_lane {

namespace {

constexpr Text kHint{"Клацніть, щоб вибрати звук. Потягніть край, щоб обрізати.",
                     "Click to select audio. Drag an edge to trim."};
constexpr Tick kOneTick{1};
constexpr Tick kOneMs{Tick::TICKS_PER_SECOND / 1000};
constexpr float kRounding = 3;
constexpr float kMinHandleWidth = 12;

std::string drag_key(std::uint32_t id) { return "audio-lane-drag:" + std::to_string(id); }

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

}  // namespace

Colours colours(bool muted) {
    if (muted) return {{64, 64, 64, 255}, {164, 164, 164, 255}, {112, 112, 112, 173}};
    return {{54, 103, 76, 255}, {179, 236, 198, 255}, {122, 160, 135, 173}};
}

Tick ticks_of(double points, double seconds_per_point) { return Tick::from_seconds(points * seconds_per_point); }

Edge Slice::edge_at(float x, const core::AudioTrack& track) const {
    const float e = std::min(rect.width() * 0.25f, 8.0f);
    if (start_visible(track) && x <= rect.min.x + e) return Edge::Start;
    if (end_visible(track) && x >= rect.max.x - e) return Edge::End;
    return Edge::Body;
}

Tick Slice::seek_at(float x) const {
    return ticks_of(double(x - rect.min.x), seconds_per_point).clamp(Tick{0}, (end - start) - kOneTick);
}

core::AudioTrack Slice::dragged(const Drag& d, const core::AudioTrack& track, float x) const {
    core::AudioTrack out = track;
    const Tick delta = ticks_of(double(x - d.x), seconds_per_point);
    const Tick least = kOneMs.min(d.length);
    switch (d.edge) {
    case Edge::Body:
        out.at = (d.at + delta).clamp(Tick{0}, limit - kOneTick);
        break;
    case Edge::Start: {
        const Tick moved = delta.clamp(Tick{0} - d.offset.min(d.at), (d.length - least).min(limit - d.at));
        out.at = d.at + moved;
        out.offset = d.offset + moved;
        out.length = d.length - moved;
        break;
    }
    case Edge::End:
        out.length = (d.length + delta).clamp(least, track.source_length - d.offset);
        break;
    }
    return out;
}

std::uint16_t peak_between(const waveform::Waveform& wave, Tick t0, Tick t1) {
    if (wave.frames_per_peak == 0) return 0;
    const double per_second = double(wave.sample_rate) / double(wave.frames_per_peak);
    const double first = std::floor(std::max(t0.to_seconds(), 0.0) * per_second);
    const double last = std::floor(std::max((t1 - kOneTick).to_seconds(), 0.0) * per_second) + 1;
    const double count = double(wave.peaks.size());
    const auto begin = static_cast<std::size_t>(std::min(first, count));
    const auto end = static_cast<std::size_t>(std::min(last, count));
    std::uint16_t value = 0;
    for (std::size_t i = begin; i < end; ++i) value = std::max(value, wave.peaks[i]);
    return value;
}

std::vector<Bar> bars(const Slice& s, float left, float right, const core::AudioTrack& track,
                      const waveform::Waveform& wave) {
    std::vector<Bar> out;
    const float width = right - left;
    if (!(width > 0)) return out;
    const std::size_t n = static_cast<std::size_t>(std::clamp(std::ceil(width * 0.5f), 1.0f, float(kMaxColumns)));
    const float w = width / float(n);
    const Tick f0 = (s.start - track.at) + track.offset;
    const Tick f1 = f0 + (s.end - s.start);
    const float room = std::max(s.rect.height() * 0.5f - 3.0f, 1.0f);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = left + float(i) * w;
        const Tick t0 = f0 + ticks_of(double(x - s.rect.min.x), s.seconds_per_point);
        const Tick t1 = (f0 + ticks_of(double(x + w - s.rect.min.x), s.seconds_per_point)).min(f1);
        const float amplitude = std::sqrt(float(peak_between(wave, t0, t1)) / 32768.0f);
        const float h = amplitude * room;
        if (h > 0.4f) out.push_back(Bar{x + w / 2, h});
    }
    return out;
}

Slice::Result Slice::show(tk::Ui& ui, std::uint32_t id, const core::AudioTrack& track,
                          const waveform::Waveform* wave) const {
    Result result;
    // 1. The visible part.
    const tk::Rect clip = ui.clip_rect();
    const tk::Rect visible{{std::max(rect.min.x, clip.min.x), std::max(rect.min.y, clip.min.y)},
                           {std::min(rect.max.x, clip.max.x), std::min(rect.max.y, clip.max.y)}};
    if (!(visible.width() > 0) || !(visible.height() > 0)) return result;
    ImDrawList* list = ui.painter();
    const Colours c = colours(track.muted);
    const float middle = (rect.min.y + rect.max.y) / 2;
    // 2. Body; 3. waveform.
    list->AddRectFilled(im(rect.min), im(rect.max), c.body.packed(), kRounding);
    if (wave) {
        list->AddLine({visible.min.x, middle}, {visible.max.x, middle}, c.centre.packed(), 0.7f);
        for (const Bar& b : bars(*this, visible.min.x, visible.max.x, track, *wave))
            list->AddLine({b.x, middle - b.half}, {b.x, middle + b.half}, c.light.packed(), 1.4f);
    }
    // 4. Interaction and what it tells assistive technology.
    tk::Response r = tk::interact(ui, id, rect, tk::Sense::ClickAndDrag);
    ui.ctx().record_access({r.id, tk::AccessRole::Other, clip::audio_label(track), selected, std::nullopt,
                            std::string(kHint.get()), rect.min, rect.max});
    const std::string key = drag_key(id);
    std::shared_ptr<const Drag> stored = ui.ctx().temp<Drag>(key);
    // 8. Drag start.
    if (r.drag_started) {
        const float press = r.press_origin ? r.press_origin->x : (r.interact_pointer ? r.interact_pointer->x : rect.min.x);
        Drag d{track.at, track.offset, track.length, press, edge_at(press, track)};
        if (d.edge == Edge::End) d.length = end - track.at;
        stored = std::make_shared<const Drag>(d);
        ui.ctx().set_temp<Drag>(key, stored);
    }
    const bool dragging = stored && (r.dragged || r.drag_started || r.drag_stopped);
    // 5. Outline; 6. trim handles.
    std::optional<tk::Color32> outline;
    if (selected)
        outline = ui.ctx().dark_theme() ? design::kAccentDark : design::kAccentLight;
    else if (r.hovered || dragging)
        outline = c.light;
    if (outline) {
        tk::stroke_rect(list, rect, 0.5f, kRounding, ImDrawFlags_RoundCornersAll, tk::Stroke{1, *outline});
        if (rect.width() >= kMinHandleWidth) {
            const ImU32 white = tk::Color32::white().packed();
            if (start_visible(track))
                list->AddLine({rect.min.x + 3, middle - 4.5f}, {rect.min.x + 3, middle + 4.5f}, white, 2);
            if (end_visible(track))
                list->AddLine({rect.max.x - 3, middle - 4.5f}, {rect.max.x - 3, middle + 4.5f}, white, 2);
        }
    }
    // 9. Clicked.
    result.clicked = r.clicked || r.drag_started;
    // 10. The pointer and the edge it works on.
    std::optional<float> px;
    if (r.interact_pointer) px = r.interact_pointer->x;
    else if (r.hovered || dragging) px = ImGui::GetIO().MousePos.x;
    const Edge edge = stored && dragging ? stored->edge : (px ? edge_at(*px, track) : Edge::Body);
    if (r.hovered || dragging) {
        if (edge != Edge::Body)
            ui.ctx().set_cursor(tk::CursorIcon::ResizeHorizontal);
        else
            ui.ctx().set_cursor(movable ? tk::CursorIcon::Grab : tk::CursorIcon::PointingHand);
    }
    // 11. Seek: a click (at start from the keyboard), or a scrub over a fixed block.
    const bool scrub = dragging && edge == Edge::Body && !movable;
    if (r.clicked) result.seek = r.keyboard_activated || !px ? Tick{0} : seek_at(*px);
    if (scrub && px) result.seek = seek_at(*px);
    // 12. Edit, from the drag's starting values.
    if (dragging && !scrub && px) result.changed = dragged(*stored, track, *px);
    // 13. The drag ends.
    if (r.drag_stopped) ui.ctx().set_temp<Drag>(key, nullptr);
    // 14. Hover text.
    r.on_hover_text(std::string(kHint.get()));
    return result;
}

}  // namespace orvo::ui::audio_lane
