#include "orvo_ui/captions/timing.hpp"

#include "../inspector/controls.hpp"
#include "../inspector/texts.hpp"

#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/inspector/fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <tuple>

namespace orvo::ui::captions::timing {
namespace {

namespace controls = inspector::controls;

std::string text(const Text& t) { return std::string(t.get()); }

Tick least_gap(core::Trim c) { return inspector::kLeastGap.min(c.end - c.start); }

// The track's placed interval compared in source time.
bool overlaps(const core::AudioTrack& t, core::Trim window, Tick lo, Tick run_offset) {
    core::Trim w = window;
    if (t.on_sequence) w = core::Trim{w.start - lo + run_offset, w.end - lo + run_offset};
    return t.at < w.end && t.at + t.length > w.start;
}

float x_of(Tick t, core::Trim view, float left, float width) {
    const double span = double((view.end - view.start).value);
    const double f = span <= 0 ? 0.0 : std::clamp(double((t - view.start).value) / span, 0.0, 1.0);
    return left + float(f) * width;
}

bool inside(Tick t, core::Trim view) { return t >= view.start && t <= view.end; }

}  // namespace

Bounds bounds(const core::Manifest& m, std::size_t i) {
    const auto& list = m.captions;
    const Tick previous = i > 0 ? list[i - 1].range.end : Tick{0};
    const Tick next = i + 1 < list.size() ? list[i + 1].range.start : m.duration;
    return Bounds{previous, next, least_gap(list[i].range)};
}

core::Trim window(core::Trim c, Tick lo, Tick hi) {
    const double length = (c.end - c.start).to_seconds();
    const Tick pad = Tick::from_seconds(std::clamp(0.35 * length, 0.35, 2.0));
    return core::Trim{(c.start - pad).max(lo), (c.end + pad).min(hi)};
}

std::optional<std::size_t> waveform_track(const core::Manifest& m, std::optional<std::size_t> selection,
                                          core::Trim w, Tick lo, Tick run_offset) {
    const auto& tracks = m.audio;
    if (auto source = source_track(tracks, selection); source && overlaps(tracks[*source], w, lo, run_offset))
        return source;
    std::optional<std::size_t> best;
    auto key = [&](std::size_t i) { return std::tuple{!tracks[i].is_microphone(), tracks[i].muted}; };
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!overlaps(tracks[i], w, lo, run_offset)) continue;
        if (!best || key(i) < key(*best)) best = i;
    }
    return best;
}

std::optional<bool> caught(float x, std::optional<float> start_x, std::optional<float> end_x) {
    const float ds = start_x ? std::abs(x - *start_x) : INFINITY;
    const float de = end_x ? std::abs(x - *end_x) : INFINITY;
    if (ds > kCatch && de > kCatch) return std::nullopt;
    return ds <= de;
}

core::Trim dragged(const Drag& d, Tick t, const Bounds& b) {
    const core::Trim r = d.caption.range;
    if (d.start_edge) return core::Trim{t.clamp(b.previous_end, r.end - b.least), r.end};
    return core::Trim{r.start, t.clamp(r.start + b.least, b.next_start)};
}

namespace {

// A note in the widest stretch of the inner area that no handle's grip covers,
// centred there: broken at blanks into as many lines as the area's height
// holds, the last ending in an ellipsis when the note is longer still.
void note_between_handles(tk::Ui& ui, const std::string& note, const tk::Rect& inner,
                          std::array<std::optional<float>, 2> handles) {
    constexpr float kGrip = 6.5f + 3;  // half a grip and a little air
    std::vector<float> cuts;
    for (const auto& h : handles)
        if (h) cuts.push_back(*h);
    std::sort(cuts.begin(), cuts.end());
    float from = inner.min.x, best_from = inner.min.x, best_to = inner.min.x;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const float to = i < cuts.size() ? cuts[i] - kGrip : inner.max.x;
        if (to - from > best_to - best_from) best_from = from, best_to = to;
        if (i < cuts.size()) from = std::max(from, cuts[i] + kGrip);
    }
    const float room = std::max(best_to - best_from, 0.0f);
    const tk::FontId small = ui.style().font(tk::kSmall);
    const float line = ui.text_size("Ag", small).y;
    const auto lines = design::wrapped_lines(ui, note, small, room, std::size_t(std::max(1.0f, std::floor(inner.height() / line))));
    ImDrawList* p = ui.painter();
    float y = inner.center().y - line * float(lines.size()) / 2;
    for (const std::string& l : lines) {
        const float w = ui.text_size(l, small).x;
        if (w > room + 0.5f) ui.ctx().note_cut_text(note);
        p->AddText(ui.font(small), small.size, {(best_from + best_to - w) / 2, y}, ui.visuals().weak_text().packed(), l.c_str());
        y += line;
    }
}

}  // namespace

std::optional<core::Caption> show(tk::Ui& ui, clip::Clip& clip, const operations::Entry& entry) {
    const core::Manifest& m = clip.project.manifest;
    if (entry.index >= m.captions.size()) return std::nullopt;
    const core::Caption& caption = m.captions[entry.index];
    const Bounds b = bounds(m, entry.index);
    const std::string key = fmt::format("caption_edges/{}/{}/{}", tk::id_of("caption_edges"), entry.index,
                                        entry.offset.value);
    auto drag = ui.ctx().temp<Drag>(key);
    const core::Trim view = drag ? drag->view : window(caption.range, entry.span.start, entry.span.end);

    const tk::Rect strip = ui.allocate({ui.available_width(), kStripHeight});
    const std::uint32_t id = tk::id_chain(tk::id_of("caption_strip"), "caption_strip",
                                          {static_cast<std::int64_t>(entry.index), entry.offset.value});
    tk::Response r = tk::interact(ui, id, strip, tk::Sense::Drag);
    r.on_hover_text(text(kStripHint));
    controls::record(ui, r, tk::AccessRole::Other, text(kStripHint));
    ImDrawList* p = ui.painter();
    const auto& v = ui.visuals();
    p->AddRectFilled({strip.min.x, strip.min.y}, {strip.max.x, strip.max.y}, v.widgets.inactive.bg_fill.packed(), 5);
    const float left = strip.min.x + kMarginX, width = std::max(strip.width() - 2 * kMarginX, 1.0f);
    const float top = strip.min.y + kMarginY, height = strip.height() - 2 * kMarginY;
    const float mid = top + height / 2;
    const float xs = x_of(caption.range.start, view, left, width), xe = x_of(caption.range.end, view, left, width);
    const tk::Color32 selection = v.selection.bg_fill;
    tk::Color32 faint = selection;
    faint.a = std::uint8_t(std::lround(0.18 * selection.a));
    p->AddRectFilled({xs, top}, {xe, top + height}, faint.packed(), 2);

    // The waveform bars.
    const auto track = waveform_track(m, clip.selected_audio, view, entry.span.start, entry.offset);
    const waveform::Waveform* wave = track ? clip.waveform_cache.find(m.audio[*track].asset) : nullptr;
    if (wave && wave->sample_rate > 0 && wave->frames_per_peak > 0 && !wave->peaks.empty()) {
        const core::AudioTrack& t = m.audio[*track];
        const int count = std::clamp(int(width * 0.5f), 1, 800);
        const float step = width / float(count);
        const Tick shift = t.on_sequence ? entry.offset - entry.span.start : Tick{0};
        for (int k = 0; k < count; ++k) {
            auto at = [&](float x) {
                const double f = double(x - left) / double(width);
                return view.start + Tick{std::int64_t(std::llround(f * double((view.end - view.start).value)))};
            };
            const Tick from = (at(left + step * float(k)) + shift).clamp(t.at, t.at + t.length);
            const Tick to = (at(left + step * float(k + 1)) + shift).clamp(t.at, t.at + t.length);
            const std::int64_t per = std::int64_t(wave->frames_per_peak);
            const auto peak_at = [&](Tick tt) {
                return (tt - t.at + t.offset).to_units_floor(std::int64_t(wave->sample_rate)) / per;
            };
            std::int64_t a = std::max<std::int64_t>(peak_at(from), 0);
            std::int64_t e = std::min<std::int64_t>(peak_at(to), std::int64_t(wave->peaks.size()) - 1);
            std::uint16_t peak = 0;
            for (std::int64_t i = a; i <= e; ++i) peak = std::max(peak, wave->peaks[std::size_t(i)]);
            const float half = std::sqrt(float(peak) / 32768.0f) * (height / 2 - 3);
            const float x = left + step * (float(k) + 0.5f);
            p->AddLine({x, mid - half}, {x, mid + half}, v.weak_text().packed(), 1.5f);
        }
    } else {
        note_between_handles(ui, text(kNoWaveform), {{left, top}, {left + width, top + height}},
                             {inside(caption.range.start, view) ? std::optional(xs) : std::nullopt,
                              inside(caption.range.end, view) ? std::optional(xe) : std::nullopt});
        ui.ctx().record_access({0, tk::AccessRole::Other, text(kNoWaveform), false, std::nullopt, "", strip.min, strip.max});
    }

    // Handles and the playhead.
    std::optional<float> start_x, end_x;
    if (inside(caption.range.start, view)) start_x = xs;
    if (inside(caption.range.end, view)) end_x = xe;
    for (const auto& hx : {start_x, end_x}) {
        if (!hx) continue;
        p->AddLine({*hx, top}, {*hx, top + height}, selection.packed(), 2);
        p->AddRectFilled({*hx - 6.5f, mid - 8}, {*hx + 6.5f, mid + 8}, selection.packed(), 2);
    }
    if (inside(clip.source_playhead, view)) {
        const float x = x_of(clip.source_playhead, view, left, width);
        p->AddLine({x, top}, {x, top + height}, v.text_color().packed(), 1);
    }
    if (r.interact_pointer && (drag || caught(r.interact_pointer->x, start_x, end_x)))
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    std::optional<core::Caption> out;
    if (r.drag_started && r.press_origin) {
        if (auto edge = caught(r.press_origin->x, start_x, end_x)) {
            ui.ctx().set_temp<Drag>(key, std::make_shared<const Drag>(Drag{caption, view, *edge}));
            drag = ui.ctx().temp<Drag>(key);
        }
    }
    if (drag && (r.dragged || r.drag_stopped)) {
        const float pointer = ImGui::GetMousePos().x;
        const double f = std::clamp(double(pointer - left) / double(std::max(width, 1.0f)), 0.0, 1.0);
        const Tick t = drag->view.start + Tick{std::int64_t(std::llround(f * double((drag->view.end - drag->view.start).value)))};
        const core::Trim range = dragged(*drag, t, b);
        if (range != caption.range) out = operations::retime(drag->caption, range.start, range.end);
    }
    if (r.drag_stopped) ui.ctx().set_temp<Drag>(key, nullptr);

    if (auto in = inspector::seconds_field(ui, text(inspector::texts::kSourceIn), caption.range.start, b.previous_end,
                                           caption.range.end - b.least))
        out = operations::retime(caption, *in, caption.range.end);
    if (auto o = inspector::seconds_field(ui, text(inspector::texts::kSourceOut), caption.range.end,
                                          caption.range.start + b.least, b.next_start))
        out = operations::retime(caption, caption.range.start, *o);
    return out;
}

}  // namespace orvo::ui::captions::timing
