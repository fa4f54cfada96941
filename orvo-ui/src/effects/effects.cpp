#include "orvo_ui/effects.hpp"

#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/toolkit/bands.hpp"
#include "orvo_ui/track_header.hpp"
#include "orvo_i18n/text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvo::ui::effects {
namespace {

constexpr Text kClicks{"Звуки кліків", "Click sounds"};
constexpr Text kTransitions{"Звуки переходів", "Transition sounds"};
constexpr Text kVolume{"Гучність", "Volume"};

constexpr tk::Color32 kPlayheadDark{248, 191, 102, 255};
constexpr tk::Color32 kPlayheadLight{150, 79, 16, 255};

std::uint8_t scaled(std::uint8_t channel) { return std::uint8_t(std::lround(double(channel) * 0.65)); }

// A time's place on a span of span_s seconds as a fraction of it (0 on an empty span).
float fraction_of(Tick t, double span_s) { return span_s > 0 ? float(t.to_seconds() / span_s) : 0.0f; }

// Where a cue's line starts and its block ends on the lane, as fractions of the span.
struct CuePlace {
    float start, end;
};

struct Lane {
    const Text& label;
    core::EffectTrack& track;
    std::span<const CuePlace> places;
};

// The places of the plan's cues, kept while the plan (the very same one), the
// span and the view stay: an x is the lane's left plus the fraction times its
// width, the float arithmetic the lanes did for each cue in every frame.
struct CuePlaces {
    core::Shared<core::timeline::SoundPlan> plan;
    Tick span;
    bool source_view = false;
    std::vector<CuePlace> clicks, transitions;
};

std::shared_ptr<const CuePlaces> cue_places(tk::Context& ctx, const core::Shared<core::timeline::SoundPlan>& plan, Tick span,
                                            bool source_view) {
    constexpr const char* kKey = "effect-lanes/places";
    if (auto kept = ctx.temp<CuePlaces>(kKey);
        kept && kept->plan.shares_with(plan) && kept->span == span && kept->source_view == source_view)
        return kept;
    auto made = std::make_shared<CuePlaces>();
    made->plan = plan;
    made->span = span;
    made->source_view = source_view;
    const double span_s = span.to_seconds();
    auto places = [&](std::span<const core::timeline::PlannedCue> cues, std::vector<CuePlace>& out) {
        out.reserve(cues.size());
        for (const core::timeline::PlannedCue& cue : cues) {
            const Tick t = source_view ? cue.source : cue.at;
            out.push_back({fraction_of(t, span_s), fraction_of(t + (cue.end - cue.at), span_s)});
        }
    };
    places(plan->clicks, made->clicks);
    places(plan->transitions, made->transitions);
    ctx.set_temp<CuePlaces>(kKey, made);
    return made;
}

}  // namespace

tk::Color32 block_color(tk::Color32 lane) { return {scaled(lane.r), scaled(lane.g), scaled(lane.b), scaled(lane.a)}; }

Shown shown(const core::timeline::Project& project) {
    const core::Manifest& m = project.manifest;
    const core::SoundEffects& fx = m.sound_effects;
    return {!project.clicks.get().empty() || fx.clicks.enabled,
            m.scenes.size() > 1 || !m.splits.empty() || !m.removed.empty() || fx.transitions.enabled};
}

std::size_t lane_count(const core::timeline::Project& project) {
    const Shown s = shown(project);
    return std::size_t(s.clicks) + std::size_t(s.transitions);
}

std::optional<Tick> lanes(tk::Ui& ui, const core::timeline::Project& project, core::SoundEffects& effects, bool source_view,
                          Tick playhead, float left, float width) {
    const core::Manifest& m = project.manifest;
    const Shown visible_lanes = shown(project);
    const Tick span = source_view ? m.duration : m.edited_duration();
    const double span_s = span.to_seconds();
    width = std::max(width, 1.0f);
    auto x_of = [&](float fraction) { return span_s > 0 ? left + fraction * width : left; };
    const tk::Rect visible = ui.clip_rect();
    std::optional<Tick> seek;

    const std::shared_ptr<const CuePlaces> places = cue_places(ui.ctx(), project.sounds, span, source_view);
    Lane all[] = {{kClicks, effects.clicks, places->clicks}, {kTransitions, effects.transitions, places->transitions}};
    for (Lane& lane : all) {
        if (&lane.track == &effects.clicks ? !visible_lanes.clicks : !visible_lanes.transitions) continue;
        const std::string label(lane.label.get());
        const tk::Rect row = ui.allocate({ui.available_width(), kLaneHeight});
        const tk::Rect header{row.min, {std::max(row.min.x, left - 4), row.max.y}};
        track_header::Kind::sound_effects().show(ui, header, label, lane.track.enabled, false);

        const tk::Rect area{{left, row.min.y}, {left + width, row.max.y}};
        const tk::Response r = tk::interact(ui, tk::id_chain(tk::id_of("effect_lane"), label), area, tk::Sense::ClickAndDrag);
        ImDrawList* list = ui.painter();
        list->PushClipRect({area.min.x, area.min.y}, {area.max.x, area.max.y}, true);
        list->AddRectFilled({area.min.x, area.min.y}, {area.max.x, area.max.y}, ui.visuals().extreme_bg_color.packed(), 3);

        const tk::Color32 color = lane.track.enabled ? kLaneColor : ui.visuals().weak_text();
        const tk::Color32 fill = block_color(color);
        const float cy = row.center().y;
        // Blocks that overlap are painted as one run (at low zoom hundreds share
        // a few points), each cue's line on its own above them.
        ImDrawListSplitter layers;
        layers.Split(list, 2);
        std::optional<std::pair<float, float>> run;
        auto flush = [&] {
            if (!run) return;
            layers.SetCurrentChannel(list, 0);
            tk::fill_band(list, {{run->first, cy - 3}, {run->second, cy + 3}}, fill, 2);
            layers.SetCurrentChannel(list, 1);
            run.reset();
        };
        layers.SetCurrentChannel(list, 1);
        // The cues' lines, opaque and without antialiasing, are painted as one rectangle
        // for each run of them that overlap or whose gaps cover no pixel column: at low
        // zoom a cue in every point or so is one solid band.
        timeline::ColumnRun lines;
        auto paint_lines = [&] {
            if (lines) tk::fill_band(list, {{lines.from(), cy - 6}, {lines.to(), cy + 6}}, color);
        };
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        // One comparison per cue: a cue within a point of the last one drawn adds nothing.
        std::optional<float> last;
        for (const CuePlace& place : lane.places) {
            const float x = x_of(place.start);
            if (last && std::abs(x - *last) < 1) continue;
            last = x;
            if (x > visible.max.x) {
                if (!source_view) break;  // output times only grow
                continue;
            }
            const float end = std::max(x_of(place.end), x + 2);
            if (end < visible.min.x) continue;
            if (run && x >= run->first && x <= run->second) {
                run->second = std::max(run->second, end);
            } else {
                flush();
                run = {{x, end}};
            }
            if (!lines.join(x - 0.75f, x + 0.75f, scale)) {
                paint_lines();
                lines.start(x - 0.75f, x + 0.75f);
            }
        }
        paint_lines();
        flush();
        layers.Merge(list);
        if (source_view) {
            const float x = x_of(fraction_of(playhead, span_s));
            list->AddLine({x, row.min.y}, {x, row.max.y}, (ui.visuals().dark_mode ? kPlayheadDark : kPlayheadLight).packed(), 1);
        }
        list->PopClipRect();

        if (((r.clicked && !r.keyboard_activated) || r.dragged) && r.interact_pointer) {
            const double fraction = std::clamp(double(r.interact_pointer->x - left) / double(width), 0.0, 1.0);
            seek = Tick{std::llround(fraction * span_s * double(Tick::TICKS_PER_SECOND))};
        }
    }
    return seek;
}

clip::Result controls(tk::Ui& ui, clip::Clip& clip) {
    core::SoundEffects copy = clip.project.manifest.sound_effects;
    struct Control {
        const char* scope;
        const Text& label;
        core::EffectTrack& track;
    };
    for (const Control& c : {Control{"clicks", kClicks, copy.clicks}, Control{"transitions", kTransitions, copy.transitions}}) {
        ImGui::PushID(c.scope);
        const std::string label(c.label.get());
        const tk::Response box = tk::checkbox(ui, c.track.enabled, label);
        tk::AccessInfo toggle{box.id, tk::AccessRole::Toggle, label, false, c.track.enabled, "", box.rect.min, box.rect.max};
        ui.ctx().record_access(std::move(toggle));
        ui.horizontal([&](tk::Ui& row) {
            const std::string volume(kVolume.get());
            tk::label(row, volume);
            const tk::Vec2 at = row.next_position();
            ImGui::SetCursorScreenPos({at.x, at.y});
            ImGui::SetNextItemWidth(std::max(60.0f, std::min(160.0f, row.available_width())));
            const bool on = c.track.enabled && ui.enabled();
            ImGui::BeginDisabled(!on);
            const std::uint8_t low = 0, high = 100;
            tk::slider(ImGuiDataType_U8, "##volume", &c.track.volume, &low, &high, "%d%%", ImGuiSliderFlags_AlwaysClamp);
            tk::note_focusable_item(row, false);
            ImGui::EndDisabled();
            const tk::Rect item{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
            row.take_rect(item);
            tk::AccessInfo slider{ImGui::GetCurrentContext()->LastItemData.ID, tk::AccessRole::Other, volume, false, std::nullopt, "",
                                  item.min, item.max};
            slider.enabled = on;
            ui.ctx().record_access(std::move(slider));
        });
        ImGui::PopID();
    }
    if (copy == clip.project.manifest.sound_effects) return {};
    return clip.sound_effects(copy);
}

}  // namespace orvo::ui::effects
