#include "orvo_ui/timeline/source_lanes.hpp"

#include "orvo_ui/annotations/annotations.hpp"
#include "orvo_ui/audio_lane/audio_lane.hpp"
#include "orvo_ui/camera/lane.hpp"
#include "orvo_ui/effects.hpp"
#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_ui/sequence/view.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/toolkit/bands.hpp"
#include "orvo_ui/track_header.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace orvo::ui::timeline {

namespace {

constexpr Text kScreen{"Екран", "Screen"};
constexpr Text kZoom{"Зум", "Zoom"};
constexpr Text kScreenVideo{"Відео екрана", "Screen video"};
constexpr Text kSeconds{"{:.2f} с", "{:.2f} s"};
constexpr Text kMicrophone{"Мікрофон", "Microphone"};
constexpr Text kSystemAudio{"Системний звук", "System audio"};

constexpr tk::Color32 kLabelBackdrop{0, 0, 0, 178};
constexpr tk::Color32 kCutLine{255, 255, 255, 255};
constexpr tk::Color32 kRemovedOverAudio{0, 0, 0, 145};
constexpr Tick kOneMs{Tick::TICKS_PER_SECOND / 1000};

// A tick index, limited to 0 .. 2^53 (a NaN gives 0).
double index_of(double v) { return v >= 0 ? std::min(v, 9007199254740992.0) : 0.0; }

void text_at(ImDrawList* list, const tk::Ui& ui, const tk::FontId& font, const std::string& text, tk::Vec2 at, tk::Color32 colour) {
    list->AddText(ui.font(font), ui.ctx().font_line_size(font), {at.x, at.y}, colour.packed(), text.c_str(), text.c_str() + text.size());
}

}  // namespace

namespace source {

float right_margin(bool has_audio, float scroll_bar_width) { return has_audio ? std::max(scroll_bar_width, 12.0f) : 12.0f; }

double ruler_step(double duration, float width, float label_width) {
    const double spacing = std::max(double(label_width) + 20, 92.0);
    const double labels = std::max(double(width) / spacing, 1.0);
    const double raw = duration / labels;
    if (!(raw > 0) || !std::isfinite(raw)) return 0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {p, 2 * p, 5 * p})
        if (step >= raw) return step;
    return 10 * p;
}

std::string tick_label(double seconds, double step) {
    if (step >= 1) return fmt::format("{:.0f}", seconds);
    if (step >= 0.1) return fmt::format("{:.1f}", seconds);
    return fmt::format("{:.3f}", seconds);
}

std::vector<RulerTick> ruler_ticks(const TimeAxis& axis, double step, float visible_left, float visible_right,
                                   float duration_label_width, const std::function<float(const std::string&)>& text_width) {
    std::vector<RulerTick> ticks;
    const double d = axis.span.to_seconds();
    if (!(step > 0) || !(d > 0)) return ticks;
    const double lo = std::max(double((visible_left - axis.left) / axis.width), 0.0);
    const double hi = std::max(double((visible_right - axis.left) / axis.width), 0.0);
    const double first = index_of(std::floor(lo * d / step));
    const double last = std::min(index_of(std::floor(d / step)), index_of(std::ceil(hi * d / step)));
    const float label_limit = axis.left + axis.width - duration_label_width;
    for (double i = first; i <= last; ++i) {
        RulerTick t;
        t.seconds = i * step;
        t.x = axis.x_at(Tick::from_seconds(t.seconds));
        std::string text = tick_label(t.seconds, step);
        if (t.x + text_width(text) + 8 <= label_limit) t.label = std::move(text);
        ticks.push_back(std::move(t));
    }
    return ticks;
}

namespace {

std::vector<core::Trim> kept_spans(const core::Manifest& m) {
    const core::Trim trim = sequence::trim_window(m);
    std::vector<core::Trim> kept;
    auto spans = m.kept_spans_in(trim.start, trim.end);
    while (const auto s = spans.next()) kept.push_back(s->range);
    if (kept.size() >= 2)
        std::sort(kept.begin(), kept.end(), [](const core::Trim& a, const core::Trim& b) { return a.start < b.start; });
    return kept;
}

}  // namespace

std::vector<core::Trim> removed_spans(const core::Manifest& m) {
    std::vector<core::Trim> removed;
    Tick cursor = Tick::zero();
    for (const core::Trim& k : kept_spans(m)) {
        if (cursor < k.start) removed.push_back({cursor, k.start});
        cursor = cursor.max(k.end);
    }
    if (cursor < m.duration) removed.push_back({cursor, m.duration});
    return removed;
}

std::vector<Tick> kept_starts(const core::Manifest& m) {
    std::vector<Tick> starts;
    for (const core::Trim& k : kept_spans(m)) starts.push_back(k.start);
    return starts;
}

std::optional<std::size_t> nearest_key(const std::vector<core::ZoomKeyframe>& keys, const TimeAxis& axis, float pointer_x) {
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const float d = std::abs(axis.x_at(keys[i].at) - pointer_x);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best && best_distance <= 10) return best;
    return std::nullopt;
}

core::Trim dragged_trim(core::Trim trim, Tick duration, bool start_handle, Tick t) {
    const Tick least = kOneMs.min(duration);
    if (start_handle) return {t.min((trim.end - least).max(Tick::zero())), trim.end};
    return {trim.start, t.max((trim.start + least).min(duration))};
}

}  // namespace source

namespace {

// The sound rows: one per audio row whose first track lies in source time, in
// a scroll area at most 112 points tall. A header flip mutes or unmutes the
// row's tracks, and a slice moved or trimmed changes its track; all of a
// frame's changes go in as one audio edit. A click on a slice selects it.
clip::Result sound_rows(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, const TimeAxis& axis,
                        const std::vector<core::Trim>& removed, const media_rows::MediaRows& rows) {
    const core::Manifest& m = clip.project.manifest;
    if (std::none_of(m.audio.begin(), m.audio.end(), [](const core::AudioTrack& t) { return !t.on_sequence; })) return {};
    std::vector<core::AudioTrack> tracks = m.audio;
    const tk::Color32 head = playhead_colour(ui.visuals());
    const std::uint32_t scope = tk::id_of("source-lanes");
    const double seconds_per_point = m.duration.to_seconds() / double(axis.width);
    tk::ScrollArea area;
    area.id_salt = "sound_lanes";
    area.max_height = 112;
    tk::scroll_area(ui, area, [&](tk::Ui& inner) {
        ImDrawList* list = inner.painter();
        const tk::Rect visible = inner.clip_rect();
        for (const std::vector<std::size_t>& row : rows.audio) {
            if (row.empty() || row.front() >= tracks.size() || tracks[row.front()].on_sequence) continue;
            const tk::Rect rect = inner.allocate({std::max(inner.available_width(), 1.0f), 24});
            const core::AudioTrack& first = tracks[row.front()];
            const bool microphone = first.is_microphone();
            const std::string label = row.size() == 1 ? clip::audio_label(first)
                                                      : std::string(microphone ? kMicrophone.get() : kSystemAudio.get());
            bool enabled = std::any_of(row.begin(), row.end(), [&](std::size_t i) { return i < tracks.size() && !tracks[i].muted; });
            const bool before = enabled;
            const track_header::Kind kind = microphone ? track_header::Kind::microphone() : track_header::Kind::system_audio();
            kind.show(inner, {rect.min, {axis.left - 6, rect.max.y}}, label, enabled, false);
            if (enabled != before)
                for (const std::size_t i : row)
                    if (i < tracks.size()) tracks[i].muted = !enabled;
            for (const std::size_t i : row) {
                if (i >= tracks.size()) continue;
                const Tick start = tracks[i].at, end = (tracks[i].at + tracks[i].length).min(m.duration);
                if (!(start < end)) continue;
                const float sx = axis.x_at(start), ex = axis.x_at(end);
                audio_lane::Slice slice;
                slice.rect = {{sx, rect.min.y}, {ex, rect.max.y}};
                slice.start = start;
                slice.end = end;
                slice.seconds_per_point = seconds_per_point;
                slice.limit = m.duration;
                slice.selected = clip.section == inspector::Section::Audio && clip.selected_audio == i;
                slice.movable = true;
                const audio_lane::Slice::Result result = slice.show(inner, tk::id_chain(scope, "source-audio", {std::int64_t(i)}),
                                                                    tracks[i], clip.waveform_cache.find(tracks[i].asset));
                if (result.changed) tracks[i] = *result.changed;
                if (result.clicked || result.seek) {
                    clip.section = inspector::Section::Audio;
                    clip.selected_audio = i;
                    playing = false;
                    seeked = true;
                }
                if (result.seek) clip.seek(tracks[i].at + *result.seek);
                for (const core::Trim& r : removed) {
                    const float a = std::max({axis.x_at(r.start), sx, visible.min.x}), b = std::min({axis.x_at(r.end), ex, visible.max.x});
                    if (a < b && covers_pixel_column(a, b, ImGui::GetIO().DisplayFramebufferScale.x))
                        tk::fill_band(list, {{a, rect.min.y}, {b, rect.max.y}}, kRemovedOverAudio);
                }
            }
            const float px = axis.x_at(clip.source_playhead);
            list->AddLine({px, rect.min.y}, {px, rect.max.y}, head.packed(), 1);
        }
    });
    if (!(tracks == m.audio)) {
        if (auto r = clip.audio(std::move(tracks)); !r) return r;
        playing = false;
    }
    return {};
}

}  // namespace

clip::Result source_lanes(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, const media_rows::MediaRows& rows) {
    const core::Manifest& m = clip.project.manifest;
    const tk::Visuals& vis = ui.visuals();
    const Tick duration = m.duration;
    const core::Trim trim = sequence::trim_window(m);
    const std::vector<core::Trim> removed = source::removed_spans(m);
    const tk::Color32 accent = vis.selection.stroke.color;
    const tk::Color32 lane_bg = vis.extreme_bg_color;
    const tk::Color32 head = playhead_colour(vis);
    const std::uint32_t scope = tk::id_of("source-lanes");
    const tk::Rect visible = ui.clip_rect();

    // The block of ruler, screen lane and zoom lane.
    ui.add_space(5);
    const tk::Rect block = ui.allocate({std::max(ui.available_width(), 1.0f), 96});
    const float x0 = block.min.x, y0 = block.min.y, x1 = block.max.x;
    const float left = x0 + kHeaderWidth + ui.style().spacing.item_spacing.x;
    const float margin = source::right_margin(!m.audio.empty(), ui.style().spacing.scroll_bar_width);
    const TimeAxis axis{left, std::max(x1 - left - margin, 1.0f), duration};
    const float right = axis.left + axis.width;
    const tk::Rect screen_lane{{left, y0 + 23}, {right, y0 + 57}};
    const tk::Rect zoom_lane{{left, y0 + 62}, {right, y0 + 86}};
    ImDrawList* list = ui.painter();

    // Headers; a flipped toggle is one style edit.
    {
        bool screen_on = !m.style.hide_screen, zoom_on = !m.style.disable_zoom;
        track_header::Kind::screen().show(ui, {{x0, y0 + 23}, {x0 + kHeaderWidth, y0 + 57}}, std::string(kScreen.get()), screen_on, false);
        track_header::Kind::zoom().show(ui, {{x0, y0 + 62}, {x0 + kHeaderWidth, y0 + 86}}, std::string(kZoom.get()), zoom_on, false);
        if (screen_on == m.style.hide_screen || zoom_on == m.style.disable_zoom) {
            core::Style style = m.style;
            style.hide_screen = !screen_on;
            style.disable_zoom = !zoom_on;
            if (auto r = clip.style(std::move(style)); !r) return std::unexpected(r.error());
        }
    }
    const bool screen_shown = !m.style.hide_screen;

    // Ruler.
    {
        const tk::FontId mono{12, tk::kMonospace};
        const tk::Color32 weak = vis.weak_text();
        const std::string duration_text = fmt::format(fmt::runtime(kSeconds.get()), duration.to_seconds());
        const float w = ui.text_size(duration_text, mono).x;
        const double step = source::ruler_step(duration.to_seconds(), axis.width, w);
        const tk::Color32 line = vis.widgets.noninteractive.bg_stroke.color;
        for (const source::RulerTick& t : source::ruler_ticks(axis, step, visible.min.x, visible.max.x, w,
                                                              [&](const std::string& s) { return ui.text_size(s, mono).x; })) {
            list->AddLine({t.x, y0 + 14}, {t.x, y0 + 87}, line.packed(), 1);
            if (t.label) text_at(list, ui, mono, *t.label, {t.x, y0}, weak);
        }
        text_at(list, ui, mono, duration_text, {right - w, y0}, weak);
    }

    // Screen lane.
    const float xa = axis.x_at(trim.start), xb = axis.x_at(trim.end);
    list->AddRectFilled({screen_lane.min.x, screen_lane.min.y}, {screen_lane.max.x, screen_lane.max.y}, lane_bg.packed(), 4);
    if (screen_shown) {
        const tk::Color32 trimmed = vis.dark_mode ? tk::Color32{74, 50, 45, 255} : tk::Color32{242, 220, 212, 255};
        tk::fill_band(list, {{xa, screen_lane.min.y}, {xb, screen_lane.max.y}}, trimmed, 4);
        clip.screen_strip.paint(list, tk::Rect{{xa, screen_lane.min.y}, {xb, screen_lane.max.y}}.expand(-1), trim.start, trim.end);
    }
    tk::stroke_band(list, {{xa, screen_lane.min.y}, {xb, screen_lane.max.y}}, 0.5f, 4, ImDrawFlags_RoundCornersAll, {1, accent});
    // The lane's title, in the part of the clip in sight; an ellipsis ends it where that part is
    // narrower than the title.
    if (const float room = std::min(xb, visible.max.x) - 11 - (xa + 11); xb - xa > 106 && room > 0) {
        const tk::FontId small = ui.style().font(tk::kSmall);
        const std::string title(kScreenVideo.get());
        const std::string text = tk::ellipsized_text(ui, title, small, room);
        const tk::Vec2 size = ui.text_size(text, small);
        const float ty = screen_lane.center().y - size.y / 2;
        list->AddRectFilled({xa + 11 - 3, ty - 1}, {xa + 11 + size.x + 3, ty + size.y + 1}, kLabelBackdrop.packed(), 3);
        text_at(list, ui, small, text, {xa + 11, ty}, tk::Color32::white());
        ui.ctx().note_placed_text({title, {xa + 11, ty}, {xa + 11 + size.x, ty + size.y}});
        if (size.x > room + 0.5f) ui.ctx().note_cut_text(title);
    }
    for (const core::Trim& r : removed) {
        const float a = std::max(axis.x_at(r.start), visible.min.x), b = std::min(axis.x_at(r.end), visible.max.x);
        if (a < b && covers_pixel_column(a, b, ImGui::GetIO().DisplayFramebufferScale.x))
            tk::fill_band(list, {{a, screen_lane.min.y}, {b, screen_lane.max.y}}, lane_bg);
    }
    if (const auto segment = m.segment_at(clip.source_playhead))
        tk::stroke_band(list, {{axis.x_at(segment->start), screen_lane.min.y}, {axis.x_at(segment->end), screen_lane.max.y}}, 1, 3,
                        ImDrawFlags_RoundCornersAll, {2, accent});
    if (const std::vector<Tick> starts = source::kept_starts(m); starts.size() >= 2)
        for (std::size_t i = 1; i < starts.size(); ++i) {
            const float x = axis.x_at(starts[i]);
            if (x < visible.min.x - 1 || x > visible.max.x + 1) continue;
            list->AddLine({x, screen_lane.min.y}, {x, screen_lane.max.y}, kCutLine.packed(), 2);
        }

    // Zoom lane.
    list->AddRectFilled({zoom_lane.min.x, zoom_lane.min.y}, {zoom_lane.max.x, zoom_lane.max.y}, lane_bg.packed(), 4);
    float last_x = NAN;
    for (std::size_t i = 0; i < m.zoom.size(); ++i) {
        const float x = axis.x_at(m.zoom[i].at), y = y0 + 74;
        if (x < visible.min.x - 6 || x > visible.max.x + 6) continue;
        // A diamond on the pixel of the one before adds nothing, unless it is the selected one.
        if (std::round(x) == last_x && clip.selected_key != i) continue;
        last_x = std::round(x);
        const ImVec2 corners[] = {{x, y - 6}, {x + 6, y}, {x, y + 6}, {x - 6, y}};
        list->AddConvexPolyFilled(corners, 4, (clip.selected_key == i ? accent : vis.weak_text()).packed());
    }

    // Playhead.
    {
        const float px = axis.x_at(clip.source_playhead);
        list->AddLine({px, y0 + 16}, {px, y0 + 90}, head.packed(), 1.5f);
        const ImVec2 tip[] = {{px - 4, y0 + 15}, {px + 4, y0 + 15}, {px, y0 + 21}};
        list->AddConvexPolyFilled(tip, 3, head.packed());
    }

    // Scrubbing and selection, beneath the trim handles.
    {
        const tk::Rect target{{left, y0}, {right, y0 + 89}};
        const tk::Response r = tk::interact_beneath(ui, tk::id_chain(scope, "scrub"), target, tk::Sense::ClickAndDrag);
        if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
        const bool pointer_click = r.clicked && !r.keyboard_activated;
        const std::optional<float> px = r.interact_pointer ? std::optional<float>(r.interact_pointer->x)
                                        : (r.dragged || r.keyboard_activated) ? std::optional<float>(ImGui::GetIO().MousePos.x)
                                                                               : std::nullopt;
        if ((pointer_click || r.keyboard_activated || r.dragged) && px && std::isfinite(*px)) {
            playing = false;
            const float py = r.interact_pointer ? r.interact_pointer->y : ImGui::GetIO().MousePos.y;
            std::optional<std::size_t> key;
            if (pointer_click && std::abs(py - (y0 + 74)) <= 12) key = source::nearest_key(m.zoom, axis, *px);
            if (key) {
                clip.selected_key = key;
                clip.section = inspector::Section::Zoom;
                seeked = true;
                clip.seek(m.zoom[*key].at);
            } else {
                if (pointer_click && screen_lane.contains({*px, py})) clip.section = inspector::Section::Clip;
                if ((pointer_click || r.dragged) && zoom_lane.contains({*px, py})) {
                    clip.section = inspector::Section::Zoom;
                    clip.selected_key.reset();
                }
                clip.seek(axis.pointer_time(*px));
            }
        }
    }

    // Trim handles, over the scrub target.
    for (const bool start_handle : {true, false}) {
        const float x = start_handle ? xa : xb;
        const tk::Rect hit{{x - 6, screen_lane.min.y}, {x + 6, screen_lane.max.y}};
        const tk::Response h = tk::interact(ui, tk::id_chain(scope, "cut", {start_handle ? 1 : 0}), hit, tk::Sense::Drag);
        if (h.hovered || h.dragged) ui.ctx().set_cursor(tk::CursorIcon::ResizeHorizontal);
        list->AddRectFilled({x - 2, y0 + 32}, {x + 2, y0 + 48}, accent.packed(), 2);
        if (h.dragged) {
            const float px = h.interact_pointer ? h.interact_pointer->x : ImGui::GetIO().MousePos.x;
            if (!std::isfinite(px)) continue;
            playing = false;
            const core::Trim now = sequence::trim_window(clip.project.manifest);
            const core::Trim next = source::dragged_trim(now, duration, start_handle, axis.pointer_time(px));
            if (!(next == now))
                if (auto r = clip.trim(next.start, next.end); !r) return r;
        }
    }

    // The lanes below share the axis: annotations over the whole recording,
    // the camera rows, the sound rows, then the sound-effect lanes.
    {
        const annotations::LaneSpan whole{{Tick::zero(), duration}, Tick::zero()};
        const annotations::LaneAction ink = annotations::lane(ui, clip, std::span(&whole, 1), axis);
        if (auto r = ink.apply(clip, playing, seeked); !r) return r;
    }
    if (auto r = camera::lane(ui, clip, removed, playing, seeked, axis.left, axis.width, rows.camera); !r) return r;
    if (auto r = sound_rows(ui, clip, playing, seeked, axis, removed, rows); !r) return r;
    {
        // The lanes give recording time; the playhead moves to its place in the edit.
        core::SoundEffects fx = clip.project.manifest.sound_effects;
        if (const std::optional<Tick> t = effects::lanes(ui, clip.project, fx, true, clip.source_playhead, axis.left, axis.width)) {
            const core::Manifest& now = clip.project.manifest;
            clip.seek_output(now.output_time(*t).clamp(Tick::zero(), now.edited_duration()));
            playing = false;
            clip.selected_audio.reset();
            clip.section = inspector::Section::Audio;
        }
        if (!(fx == clip.project.manifest.sound_effects))
            if (auto r = clip.sound_effects(std::move(fx)); !r) return r;
    }
    return {};
}

}  // namespace orvo::ui::timeline
