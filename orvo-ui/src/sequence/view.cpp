#include "orvo_ui/sequence/view.hpp"

#include "orvo_ui/effects.hpp"
#include "orvo_ui/sequence/graphic_lane.hpp"
#include "orvo_ui/audio_lane/audio_lane.hpp"
#include "orvo_ui/sequence/ruler.hpp"
#include "orvo_ui/sequence/scenes.hpp"
#include "orvo_ui/sequence/zoom_marks.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/track_header.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace orvo::ui::sequence {

namespace {

constexpr Text kScreen{"Екран", "Screen"};
constexpr Text kCamera{"Камера", "Camera"};
constexpr Text kZoom{"Зум", "Zoom"};
constexpr Text kCaptions{"Субтитри", "Captions"};
constexpr Text kMicrophone{"Мікрофон", "Microphone"};
constexpr Text kSystemAudio{"Системний звук", "System audio"};

constexpr tk::Color32 kInactiveGrey{96, 96, 96, 255};
constexpr tk::Color32 kInactiveKeyGrey{160, 160, 160, 255};
constexpr tk::Color32 kCameraClip{58, 84, 120, 255};
constexpr tk::Color32 kCaptionBlock{72, 107, 105, 255};

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

bool pressed_or_dragged(const tk::Response& r) { return (r.clicked && !r.keyboard_activated) || r.dragged || r.drag_started; }

}  // namespace

Row track_row(tk::Ui& ui, track_header::Kind kind, const std::string& label, bool& enabled, std::uint32_t lane_id) {
    const bool tall = kind.member == track_header::Kind::Member::Screen || kind.member == track_header::Kind::Member::Camera;
    const float h = tall ? 34.0f : 24.0f;
    Row row;
    ui.horizontal([&](tk::Ui& r) {
        const tk::Rect header = r.allocate({timeline::kHeaderWidth, h});
        kind.show(r, header, label, enabled, false);
        row.lane = r.allocate({std::max(r.available_width(), 1.0f), h});
        row.response = tk::interact_beneath(r, lane_id, row.lane, tk::Sense::ClickAndDrag);
    });
    return row;
}

void lane_background(tk::Ui& ui, const tk::Rect& lane) {
    if (!timeline::in_sight(lane, ui.clip_rect())) return;
    ui.painter()->AddRectFilled(im(lane.min), im(lane.max), ui.visuals().extreme_bg_color.packed(), 3);
}

namespace {

// The audio rows: one lane per row of tracks, a block per track and placed
// scene (one block over the whole sequence for a track placed in output
// time). Gives the working track list when a header or a block changed it.
std::optional<std::vector<core::AudioTrack>> audio_rows(tk::Ui& ui, const clip::Clip& clip,
                                                        const timeline::media_rows::MediaRows& rows,
                                                        const std::vector<Placed>& placed, const timeline::TimeAxis& axis,
                                                        bool& playing, Pending& pending) {
    const core::Manifest& m = clip.project.manifest;
    std::vector<core::AudioTrack> tracks = m.audio;
    const Tick span = axis.span;
    const double seconds_per_point = span.to_seconds() / double(axis.width);
    const std::uint32_t scope = tk::id_of("sequence");
    for (std::size_t row_index = 0; row_index < rows.audio.size(); ++row_index) {
        std::vector<std::size_t> row_tracks;
        for (const std::size_t t : rows.audio[row_index])
            if (t < tracks.size()) row_tracks.push_back(t);
        if (row_tracks.empty()) continue;
        const core::AudioTrack& first = m.audio[row_tracks.front()];
        const bool microphone = first.is_microphone();
        const std::string label = row_tracks.size() == 1 ? clip::audio_label(first)
                                  : microphone           ? std::string(kMicrophone.get())
                                                         : std::string(kSystemAudio.get());
        const bool any_on = std::any_of(row_tracks.begin(), row_tracks.end(), [&](std::size_t t) { return !m.audio[t].muted; });
        bool on = any_on;
        const Row row = track_row(ui, microphone ? track_header::Kind::microphone() : track_header::Kind::system_audio(),
                                  label, on, tk::id_chain(scope, "audio-lane", {std::int64_t(row_index)}));
        const bool flipped = on != any_on;
        if (flipped)
            for (const std::size_t t : row_tracks) tracks[t].muted = !on;
        lane_background(ui, row.lane);
        for (const std::size_t t : row_tracks) {
            const core::AudioTrack& track = m.audio[t];
            const waveform::Waveform* wave = clip.waveform_cache.find(track.asset);
            const std::vector<Placed> whole{{Tick::zero(), span, 0, Tick::zero()}};
            for (const Placed& p : track.on_sequence ? whole : placed) {
                const Tick start = p.source_start.max(track.at), end = p.source_end.min(track.at + track.length);
                if (start.value >= end.value) continue;
                audio_lane::Slice slice;
                slice.rect = {{axis.x_at(p.output_start + (start - p.source_start)), row.lane.min.y + 2},
                              {axis.x_at(p.output_start + (end - p.source_start)), row.lane.max.y - 2}};
                slice.start = start;
                slice.end = end;
                slice.seconds_per_point = seconds_per_point;
                slice.limit = track.on_sequence ? span : m.duration;
                slice.selected = clip.section == inspector::Section::Audio && clip.selected_audio == t;
                slice.movable = false;
                const auto result = slice.show(
                    ui, tk::id_chain(scope, "sequence-audio", {std::int64_t(t), std::int64_t(p.scene_index)}), track, wave);
                if (result.changed) {
                    tracks[t] = *result.changed;
                    if (flipped) tracks[t].muted = !on;
                    playing = false;
                }
                if (result.clicked || result.seek) {
                    pending.section = inspector::Section::Audio;
                    pending.selected_audio = t;
                    playing = false;
                }
                if (result.seek) pending.seek = p.output_start + (start - p.source_start) + *result.seek;
            }
        }
    }
    if (tracks == m.audio) return std::nullopt;
    return tracks;
}

// The captions row's blocks as spans of x, blocks that meet within a point
// joined into one (at low zoom thousands share the width), with what they
// were found from: a frame with the same captions, scenes and view uses them
// again instead of placing 12,000 captions.
struct CaptionRuns {
    std::vector<core::Trim> ranges;  // the captions' ranges
    std::vector<Placed> placed;
    float left = 0, width = 0, visible_from = 0, visible_to = 0;
    Tick span;
    std::vector<std::pair<float, float>> runs;

    bool found_from(const std::vector<core::Caption>& captions, const std::vector<Placed>& now, const timeline::TimeAxis& axis,
                    const tk::Rect& visible) const {
        if (!(left == axis.left && width == axis.width && span == axis.span && visible_from == visible.min.x &&
              visible_to == visible.max.x && placed == now && ranges.size() == captions.size()))
            return false;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].start != captions[i].range.start || ranges[i].end != captions[i].range.end) return false;
        return true;
    }
};

std::shared_ptr<const CaptionRuns> caption_runs(tk::Context& ctx, const std::vector<core::Caption>& captions,
                                                const std::vector<Placed>& placed, const timeline::TimeAxis& axis,
                                                const tk::Rect& visible) {
    constexpr const char* kKept = "captions-row/runs";
    if (auto kept = ctx.temp<CaptionRuns>(kKept); kept && kept->found_from(captions, placed, axis, visible)) return kept;
    auto made = std::make_shared<CaptionRuns>();
    made->ranges.reserve(captions.size());
    for (const core::Caption& c : captions) made->ranges.push_back(c.range);
    made->placed = placed;
    made->left = axis.left;
    made->width = axis.width;
    made->span = axis.span;
    made->visible_from = visible.min.x;
    made->visible_to = visible.max.x;
    std::vector<std::pair<float, float>>& runs = made->runs;
    for (const Placed& p : placed) {
        if (axis.x_at(p.output_start + p.length()) < visible.min.x || axis.x_at(p.output_start) > visible.max.x) continue;
        auto c = std::partition_point(captions.begin(), captions.end(),
                                      [&](const core::Caption& cap) { return cap.range.end.value <= p.source_start.value; });
        for (; c != captions.end() && c->range.start.value < p.source_end.value; ++c) {
            const float xa = axis.x_at(p.output_start + (c->range.start.max(p.source_start) - p.source_start));
            const float xb = axis.x_at(p.output_start + (c->range.end.min(p.source_end) - p.source_start));
            if (xb < visible.min.x || xa > visible.max.x) continue;
            if (!runs.empty() && xa <= runs.back().second + 1)
                runs.back().second = std::max(runs.back().second, xb);
            else
                runs.push_back({xa, xb});
        }
    }
    ctx.set_temp<CaptionRuns>(kKept, made);
    return made;
}

}  // namespace

core::Trim trim_window(const core::Manifest& m) { return m.trim.value_or(core::Trim{Tick::zero(), m.duration}); }

std::vector<Placed> place(const std::vector<core::Scene>& scenes, core::Trim window) {
    std::vector<Placed> placed;
    Tick a = Tick::zero();
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const Tick s = scenes[i].range.start.max(window.start);
        const Tick e = scenes[i].range.end.min(window.end);
        if (s.value < e.value) {
            placed.push_back({s, e, i, a});
            a += e - s;
        }
    }
    return placed;
}

clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, const timeline::media_rows::MediaRows& rows) {
    const core::Manifest& m = clip.project.manifest;
    ui.spacing().interact_size.y = 23;
    const std::vector<core::Scene> scenes = m.all_scenes();
    const core::Trim window = trim_window(m);
    const std::vector<Placed> placed = place(scenes, window);
    const Tick span = m.edited_duration();

    // The current scene: the one holding the playhead (one tick inside the end).
    std::optional<std::size_t> current;
    {
        const Tick limited = clip.playhead.min(span - Tick{1});
        const Tick source = m.source_time(limited);
        for (std::size_t i = 0; i < scenes.size(); ++i)
            if (scenes[i].range.start.value <= source.value && source.value < scenes[i].range.end.value) {
                current = i;
                break;
            }
    }
    core::Style style = m.style;
    core::SoundEffects effects = m.sound_effects;
    Pending pending;
    const std::uint32_t scope = tk::id_of("sequence");

    const float ruler_bottom = ruler(ui, span, clip, pending);

    // The screen row and its scene blocks.
    bool screen_on = !style.hide_screen;
    const Row screen = track_row(ui, track_header::Kind::screen(), std::string(kScreen.get()), screen_on,
                                 tk::id_chain(scope, "screen-lane"));
    style.hide_screen = !screen_on;
    timeline::TimeAxis axis{screen.lane.min.x, std::max(screen.lane.width(), 1.0f), span};
    SceneLane lane{placed, &scenes, window, axis, screen.lane, current, !style.hide_screen, &clip.screen_strip};
    scene_blocks(ui, lane, playing, pending);

    // The annotation lane, one span per placed scene; its action is applied after the commits.
    {
        std::vector<annotations::LaneSpan> spans;
        spans.reserve(placed.size());
        for (const Placed& p : placed) spans.push_back({{p.source_start, p.source_end}, p.output_start});
        pending.ink = annotations::lane(ui, clip, spans, axis);
    }

    // Camera rows.
    const tk::Rect visible = ui.clip_rect();
    const auto cameras = m.cameras();
    const timeline::Reach reach = timeline::Reach::now();
    for (std::size_t row_index = 0; row_index < rows.camera.size(); ++row_index) {
        const std::vector<std::size_t>& row_cameras = rows.camera[row_index];
        const std::string label = rows.camera.size() == 1 ? std::string(kCamera.get())
                                                          : fmt::format("{} {}", kCamera.get(), row_index + 1);
        bool any_visible = false;
        for (const std::size_t c : row_cameras)
            if (c < cameras.size() && cameras[c].overlay->visible) any_visible = true;
        bool on = any_visible;
        const Row row = track_row(ui, track_header::Kind::camera(), label, on,
                                  tk::id_chain(scope, "camera-lane", {std::int64_t(row_index)}));
        const bool flipped = on != any_visible;
        if (flipped) pending.camera_flip = {{row_index, on}};
        lane_background(ui, row.lane);
        if (pressed_or_dragged(row.response) && row.response.interact_pointer)
            pending.seek = axis.pointer_time(row.response.interact_pointer->x);
        for (const std::size_t c : row_cameras) {
            if (c >= cameras.size()) continue;
            const bool shown = flipped ? on : cameras[c].overlay->visible;
            const core::CameraEdit cam = cameras[c].track->clip(m.duration);
            const std::string name = cameras.size() > 1 ? fmt::format("{} {}", kCamera.get(), c + 1) : std::string(kCamera.get());
            const bool selected = clip.section == inspector::Section::Camera && clip.camera == c;
            // Blocks narrower than 4 points that meet within a point are painted as one
            // (at low zoom hundreds of scenes share the row; their corners cannot show).
            const tk::Color32 fill = shown ? kCameraClip : kInactiveGrey;
            std::optional<tk::Rect> run;
            auto flush = [&] {
                if (run) ui.painter()->AddRectFilled(im(run->min), im(run->max), fill.packed(), 3);
                run.reset();
            };
            for (const Placed& p : placed) {
                const Tick a = p.source_start.max(cam.start), b = p.source_end.min(cam.start + cam.length);
                if (a.value >= b.value) continue;
                const tk::Rect block{{axis.x_at(p.output_start + (a - p.source_start)), row.lane.min.y + 2},
                                     {axis.x_at(p.output_start + (b - p.source_start)), row.lane.max.y - 2}};
                if (!timeline::in_sight(block, visible)) continue;
                const bool narrow = block.width() < 4;
                if (run && narrow && block.min.x <= run->max.x + 1) {
                    run->max.x = std::max(run->max.x, block.max.x);
                } else {
                    flush();
                    if (narrow) {
                        run = block;
                    } else {
                        ui.painter()->AddRectFilled(im(block.min), im(block.max), fill.packed(), 3);
                        if (shown && c < clip.camera_strips.size())
                            clip.camera_strips[c].paint(ui.painter(), block.expand(-1), cam.offset + (a - cam.start),
                                                        cam.offset + (b - cam.start));
                    }
                }
                const tk::Response r = timeline::lane_item(
                    ui, reach, tk::id_chain(scope, "sequence-camera", {std::int64_t(c), std::int64_t(p.scene_index)}), block,
                    tk::Sense::ClickAndDrag);
                ui.ctx().record_access({r.id, tk::AccessRole::Button, name, selected, std::nullopt, "", block.min, block.max});
                if (r.clicked && !r.keyboard_activated) {
                    pending.section = inspector::Section::Camera;
                    pending.seek = r.interact_pointer ? axis.pointer_time(r.interact_pointer->x) : p.output_start;
                    pending.camera = c;
                }
            }
            flush();
        }
    }

    std::optional<std::vector<core::AudioTrack>> audio_edit = audio_rows(ui, clip, rows, placed, axis, playing, pending);

    // Zoom row.
    {
        bool zoom_on = !style.disable_zoom;
        const Row row = track_row(ui, track_header::Kind::zoom(), std::string(kZoom.get()), zoom_on,
                                  tk::id_chain(scope, "zoom-lane"));
        style.disable_zoom = !zoom_on;
        lane_background(ui, row.lane);
        double top_scale = 1.5;
        for (const core::ZoomKeyframe& k : m.zoom) top_scale = std::max(top_scale, k.scale);
        const float y0 = row.lane.min.y, y1 = row.lane.max.y;
        auto y_of = [&](double z) {
            const double f = std::clamp((z - 1) / (top_scale - 1), 0.0, 1.0);
            return y1 - 5 - (y1 - y0 - 10) * float(f);
        };
        const tk::Color32 curve = zoom_on ? ui.visuals().selection.stroke.color : ui.visuals().weak_text();
        const tk::Color32 dots = zoom_on ? ui.visuals().selection.stroke.color : kInactiveKeyGrey;
        ImDrawList* list = ui.painter();
        const bool clicked = row.response.clicked && !row.response.keyboard_activated;
        const std::optional<tk::Vec2> pointer = row.response.interact_pointer;
        std::optional<Tick> dot_seek;
        // Dots of one height within 3 points of each other are painted as one
        // capsule: their union, to under a third of a pixel at the top and
        // bottom (at low zoom thousands share the lane). One open run per height.
        std::vector<zoom_marks::Shape> runs;
        zoom_marks::Marks marks;
        std::vector<ImVec2> points;  // one scene's curve at a time
        // Out of sight (scrolled away below) the row paints nothing, and nothing on it can be clicked.
        for (const Placed& p : timeline::in_sight(row.lane, visible) ? std::span<const Placed>(placed) : std::span<const Placed>()) {
            const float x0 = std::max(axis.x_at(p.output_start), visible.min.x);
            const float x1 = std::min(axis.x_at(p.output_start + p.length()), visible.max.x);
            if (x1 > x0) {
                const int n = std::max(1, int(std::ceil((x1 - x0) * 0.25f)));
                points.clear();
                points.reserve(std::size_t(n) + 1);
                for (int i = 0; i <= n; ++i) {
                    const float x = x0 + (x1 - x0) * float(i) / float(n);
                    const Tick source = axis.pointer_time(x) - p.output_start + p.source_start;
                    points.push_back({x, y_of(clip.project.zoom_at(source).scale)});
                }
                marks.curve(points);
            }
            const auto first = std::partition_point(m.zoom.begin(), m.zoom.end(),
                                                    [&](const core::ZoomKeyframe& k) { return k.at.value < p.source_start.value; });
            for (auto k = first; k != m.zoom.end() && k->at.value < p.source_end.value; ++k) {
                const Tick out = p.output_start + (k->at - p.source_start);
                const float x = axis.x_at(out);
                if (x < visible.min.x - 8 || x > visible.max.x + 8) continue;
                if (clicked && pointer && std::abs(x - pointer->x) < 8) {
                    dot_seek = out;
                    pending.key_candidate = std::size_t(k - m.zoom.begin());
                }
                // The dots come in output order: a run more than 3 points behind is finished.
                const float y = y_of(k->scale);
                std::optional<std::size_t> same;
                for (std::size_t i = 0; i < runs.size();) {
                    if (x - runs[i].to > 3) {
                        marks.shape(runs[i]);
                        runs[i] = runs.back();
                        runs.pop_back();
                        continue;
                    }
                    if (runs[i].y == y) same = i;
                    ++i;
                }
                if (same)
                    runs[*same].to = std::max(runs[*same].to, x);
                else
                    runs.push_back({y, x, x});
            }
        }
        for (const zoom_marks::Shape& r : runs) marks.shape(r);
        {
            constexpr const char* kKept = "zoom-row/painted";
            tk::Context& ctx = ui.ctx();
            ctx.set_temp<zoom_marks::Painted>(
                kKept, zoom_marks::paint_again(list, marks, curve.packed(), dots.packed(), ImGui::GetIO().DisplayFramebufferScale,
                                               ctx.temp<zoom_marks::Painted>(kKept)));
        }
        if (dot_seek) pending.seek = dot_seek;
        if (pressed_or_dragged(row.response)) {
            pending.section = inspector::Section::Zoom;
            if (!pending.seek && pointer) pending.seek = axis.pointer_time(pointer->x);
        }
    }

    // Sound-effect lanes: a click or drag seeks and shows the audio section.
    if (const std::optional<Tick> t = effects::lanes(ui, clip.project, effects, false, clip.playhead, axis.left, axis.width)) {
        pending.seek = *t;
        pending.clear_selected_audio = true;
        pending.section = inspector::Section::Audio;
    }

    // Captions row, only with captions.
    if (!m.captions.empty()) {
        bool shown = !m.hide_captions;
        const Row row = track_row(ui, track_header::Kind::captions(), std::string(kCaptions.get()), shown,
                                  tk::id_chain(scope, "captions-lane"));
        if (shown == m.hide_captions) pending.captions_hidden = !shown;
        lane_background(ui, row.lane);
        const tk::Color32 fill = shown ? kCaptionBlock : kInactiveGrey;
        if (timeline::in_sight(row.lane, visible))
            for (const auto& [xa, xb] : caption_runs(ui.ctx(), m.captions, placed, axis, visible)->runs)
                ui.painter()->AddRectFilled({xa, row.lane.min.y + 2}, {xb, row.lane.max.y - 2}, fill.packed(), 2);
        if (pressed_or_dragged(row.response) && row.response.interact_pointer) {
            pending.section = inspector::Section::Captions;
            pending.seek = axis.pointer_time(row.response.interact_pointer->x);
        }
    }

    // A lane per canvas element, each with its working copy.
    std::vector<core::Graphic> graphics = m.graphics;
    for (std::size_t j = 0; j < graphics.size(); ++j)
        if (const auto t = graphic_lane::show(ui, clip, placed, axis, j, graphics[j])) {
            pending.seek = t;
            pending.section = inspector::Section::ElementProperties;
            pending.selected_graphic = j;
        }

    // The playhead over every row.
    {
        const float x = axis.x_at(clip.playhead);
        const float bottom = ui.min_rect().max.y;
        const tk::Color32 head = timeline::playhead_colour(ui.visuals());
        ImDrawList* list = ui.painter();
        list->AddLine({x, ruler_bottom}, {x, bottom}, ui.visuals().panel_fill.packed(), 2.5f);
        list->AddLine({x, ruler_bottom}, {x, bottom}, head.packed(), 1.5f);
        const float r = ruler_bottom;
        const ImVec2 corners[] = {{x - 4.5f, r - 7}, {x + 4.5f, r - 7}, {x + 4.5f, r - 4}, {x, r + 1}, {x - 4.5f, r - 4}};
        list->AddConvexPolyFilled(corners, 5, head.packed());
    }

    transition_markers(ui, lane, clip, effects, playing, pending);

    return commit(clip, {std::move(style), std::move(effects), std::move(pending), std::move(graphics), std::move(audio_edit)},
                  playing, seeked, rows);
}

clip::Result commit(clip::Clip& clip, Edits edits, bool& playing, bool& seeked, const timeline::media_rows::MediaRows& rows) {
    const core::Manifest& m = clip.project.manifest;
    const core::Style& style = edits.style;
    const core::SoundEffects& effects = edits.effects;
    Pending& pending = edits.pending;
    if (pending.selected_graphic) clip.selected_graphic = pending.selected_graphic;
    if (!(style == m.style))
        if (auto r = clip.style(style); !r) return std::unexpected(r.error());
    if (!(effects == m.sound_effects))
        if (auto r = clip.sound_effects(effects); !r) return r;
    if (pending.clear_selected_audio) clip.selected_audio.reset();
    if (edits.graphics && !(*edits.graphics == clip.project.manifest.graphics))
        if (auto r = clip.graphics(std::move(*edits.graphics)); !r) return r;
    if (edits.audio)
        if (auto r = clip.audio(std::move(*edits.audio)); !r) return r;
    if (pending.selected_audio) clip.selected_audio = pending.selected_audio;
    if (pending.captions_hidden)
        if (auto r = clip.captions(clip.project.manifest.captions, *pending.captions_hidden); !r) return r;
    if (pending.selected_step) clip.selected_step = pending.selected_step;
    if (pending.section == inspector::Section::Zoom) clip.selected_key = pending.key_candidate;
    if (pending.scenes)
        if (auto r = clip.set_scenes(std::move(pending.scenes->first), pending.scenes->second); !r) return r;
    if (pending.seek) {
        const core::Manifest& now = clip.project.manifest;
        const Tick t = pending.seek->clamp(Tick::zero(), now.edited_duration());
        clip.playhead = t;
        clip.source_playhead = now.source_time(t);
        if (const auto c = now.camera_at(clip.source_playhead)) clip.camera = *c;
        playing = false;
    }
    if (auto r = pending.ink.apply(clip, playing, seeked); !r) return r;
    if (pending.section) {
        clip.section = *pending.section;
        seeked = true;
    }
    if (pending.camera_flip) {
        const auto& row_cameras = rows.camera[pending.camera_flip->first];
        clip.camera_visibility(row_cameras, pending.camera_flip->second);
    }
    if (pending.camera) clip.camera = *pending.camera;
    return {};
}

}  // namespace orvo::ui::sequence
