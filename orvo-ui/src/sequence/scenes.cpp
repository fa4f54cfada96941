#include "orvo_ui/sequence/scenes.hpp"

#include "orvo_ui/design/install.hpp"
#include "orvo_ui/sequence/transition.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/kept_paint.hpp"
#include "orvo_ui/timeline/time_text.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace orvo::ui::sequence {

namespace {

constexpr Text kScene{"Сцена", "Scene"};
constexpr Text kDragHint{"Перетягніть сцену, щоб змінити порядок. Потягніть за край, щоб обрізати.",
                         "Drag a scene to reorder it. Drag an edge to trim."};
constexpr Text kMoveEarlier{"Перемістити раніше", "Move earlier"};
constexpr Text kMoveLater{"Перемістити пізніше", "Move later"};
constexpr tk::Color32 kPill{0, 0, 0, 178};
constexpr Tick kOneMs{Tick::TICKS_PER_SECOND / 1000};

// Ticks of a number of points on the axis, rounded to the nearest (a NaN gives 0).
Tick delta_of(const timeline::TimeAxis& axis, float points) {
    return Tick::from_seconds(axis.span.to_seconds() * double(points) / double(std::max(axis.width, 1.0f)));
}

void pill_text(ImDrawList* list, const tk::Ui& ui, const tk::FontId& font, const std::string& text, float x, float m,
               float anchor) {
    const tk::Vec2 s = ui.text_size(text, font);
    const float left = x - s.x * anchor;
    list->AddRectFilled({left - 4, m - 8.5f}, {left + s.x + 4, m + 8.5f}, kPill.packed(), 3);
    list->AddText(ui.font(font), ui.ctx().font_line_size(font), {left, m - s.y / 2}, tk::Color32::white().packed(),
                  text.c_str(), text.c_str() + text.size());
}

// The blocks' names in the widget record, "Scene 1" on, made once for as many
// blocks as the lane has had.
std::shared_ptr<const std::vector<std::string>> record_names(tk::Context& ctx, std::size_t count) {
    constexpr const char* kKey = "scene-blocks/names";
    if (auto kept = ctx.temp<std::vector<std::string>>(kKey); kept && kept->size() >= count) return kept;
    auto made = std::make_shared<std::vector<std::string>>();
    made->reserve(count);
    for (std::size_t n = 1; n <= count; ++n) made->push_back(fmt::format("{} {}", "Scene", n));
    ctx.set_temp<std::vector<std::string>>(kKey, made);
    return made;
}

}  // namespace

BlockLabel block_label(float width) {
    if (!(width > 26)) return BlockLabel::None;
    return width > 80 ? BlockLabel::Named : BlockLabel::Number;
}

bool shows_duration(float width) { return width > 190; }

std::optional<std::vector<core::Scene>> reordered(const std::vector<core::Scene>& scenes, std::span<const Placed> placed,
                                                  std::size_t n, std::size_t slot) {
    if (slot == n || slot == n + 1) return std::nullopt;
    const std::size_t removed = placed[n].scene_index;
    std::size_t target = slot < placed.size() ? placed[slot].scene_index : scenes.size();
    if (removed < target) --target;
    std::vector<core::Scene> list = scenes;
    core::Scene moved = list[removed];
    list.erase(list.begin() + std::ptrdiff_t(removed));
    list.insert(list.begin() + std::ptrdiff_t(std::min(target, list.size())), std::move(moved));
    return list;
}

Trimmed trimmed(const core::Scene& scene, const Placed& p, core::Trim window, bool left_edge, Tick delta) {
    const Tick least = kOneMs.min(p.source_end - p.source_start);
    if (left_edge) {
        const Tick a = (p.source_start + delta).clamp(scene.bounds.start.max(window.start), p.source_end - least);
        return {{a, scene.range.end}, a - p.source_start};
    }
    const Tick b = (p.source_end + delta).clamp(p.source_start + least, scene.bounds.end.min(window.end));
    return {{scene.range.start, b}, b - p.source_end};
}

std::pair<Tick, Tick> preview_range(std::span<const Placed> placed, std::size_t i, const core::Scene& scene) {
    const Tick boundary = placed[i].output_start;
    Tick margin = Tick::from_units(550, 1000);
    if (scene.transition != core::Transition::cut) margin += Tick::from_seconds(double(scene.transition_ms) / 2000.0);
    const Tick from = (boundary - margin).max(placed[i - 1].output_start);
    const Tick to = (boundary + margin).min(placed[i].output_start + placed[i].length());
    return {from, to};
}

void scene_blocks(tk::Ui& ui, const SceneLane& lane, bool& playing, Pending& pending) {
    const tk::Visuals& vis = ui.visuals();
    const timeline::TimeAxis& axis = lane.axis;
    const float top = lane.lane.min.y, bottom = lane.lane.max.y, m = (top + bottom) / 2;
    const tk::Color32 fill = !lane.screen_shown ? vis.extreme_bg_color
                             : vis.dark_mode   ? tk::Color32{74, 50, 45, 255}
                                               : tk::Color32{242, 220, 212, 255};
    const tk::Color32 accent = vis.selection.stroke.color;
    const std::uint32_t scope = tk::id_of("sequence");
    ImDrawList* list = ui.painter();
    const std::vector<core::Scene>& scenes = *lane.scenes;
    const tk::FontId label_font{12, design::kInterSemiBold};
    const tk::FontId mono{12, tk::kMonospace};

    const tk::Rect visible = ui.clip_rect();
    const std::uint32_t active = ImGui::GetActiveID();
    const timeline::Reach reach = timeline::Reach::now();
    const std::string drag_hint(kDragHint.get());
    const std::shared_ptr<const std::vector<std::string>> names = record_names(ui.ctx(), lane.placed.size());
    for (std::size_t n = 0; n < lane.placed.size(); ++n) {
        const Placed& p = lane.placed[n];
        const float x0 = axis.x_at(p.output_start), x1 = axis.x_at(p.output_start + p.length());
        const float bw = x1 - x0;
        // Out of sight: nothing to draw or hit, unless one of its gestures is under way.
        if (x1 < visible.min.x || x0 > visible.max.x) {
            const std::uint32_t block_id = tk::id_chain(scope, "scene", {std::int64_t(p.scene_index)});
            const bool busy = active != 0 && (active == block_id ||
                                              active == tk::id_chain(scope, "scene_trim", {std::int64_t(p.scene_index), 1}) ||
                                              active == tk::id_chain(scope, "scene_trim", {std::int64_t(p.scene_index), 0}));
            if (!busy) continue;
        }
        list->AddRectFilled({x0 + 1, top + 1}, {x1 - 1, bottom - 1}, fill.packed(), 3);
        if (lane.screen_shown && lane.strip)
            lane.strip->paint(list, {{x0 + 2, top + 2}, {x1 - 2, bottom - 2}}, p.source_start, p.source_end);
        if (lane.current == p.scene_index)
            tk::stroke_rect(list, {{x0 + 1, top + 1}, {x1 - 1, bottom - 1}}, 1, 3, ImDrawFlags_RoundCornersAll, {2, accent});
        const BlockLabel kind = block_label(bw);
        if (kind != BlockLabel::None) {
            const std::string text = kind == BlockLabel::Named ? fmt::format("{} {}", kScene.get(), n + 1) : fmt::format("{}", n + 1);
            if (bw >= 80)
                pill_text(list, ui, label_font, text, x0 + 13, m, 0);
            else
                pill_text(list, ui, label_font, text, (x0 + x1) / 2, m, 0.5f);
        }
        if (shows_duration(bw)) pill_text(list, ui, mono, timeline::time_text(p.length()), x1 - 13, m, 1);

        // The block: selection and reordering.
        const tk::Rect block{{x0, top}, {x1, bottom}};
        const std::uint32_t block_id = tk::id_chain(scope, "scene", {std::int64_t(p.scene_index)});
        std::optional<tk::Response> reached = timeline::reached_item(ui, reach, block_id, block, tk::Sense::ClickAndDrag, true);
        ui.ctx().record_access({block_id, tk::AccessRole::Button, (*names)[n], lane.current == p.scene_index,
                                std::nullopt, drag_hint, block.min, block.max});
        if (reached && reached->hovered) {
            ui.ctx().set_cursor(tk::CursorIcon::Grab);
            reached->on_hover_text(drag_hint);
        }
        // A block out of reach took no input: nothing of the gestures below applies to it.
        static const tk::Response kNoInput;
        const tk::Response& r = reached ? *reached : kNoInput;
        if (r.clicked && !r.keyboard_activated && r.interact_pointer) {
            pending.seek = axis.pointer_time(r.interact_pointer->x).clamp(p.output_start, p.output_start + p.length() - Tick{1});
            pending.section = inspector::Section::Clip;
        }
        const bool dragging = r.dragged || r.drag_started || r.drag_stopped;
        const std::optional<float> px = r.interact_pointer ? std::optional<float>(r.interact_pointer->x)
                                                           : std::optional<float>(ImGui::GetIO().MousePos.x);
        if (dragging && px) {
            playing = false;
            std::size_t slot = lane.placed.size();
            for (std::size_t o = 0; o < lane.placed.size(); ++o) {
                const Placed& q = lane.placed[o];
                if (axis.x_at(q.output_start + q.length() / 2) > *px) {
                    slot = o;
                    break;
                }
            }
            pending.drop_marker = slot < lane.placed.size() ? axis.x_at(lane.placed[slot].output_start) : lane.lane.max.x;
            if (r.drag_stopped)
                if (auto list_after = reordered(scenes, lane.placed, n, slot)) {
                    pending.scenes = {{std::move(*list_after), p.source_start}};
                    pending.section = inspector::Section::Clip;
                }
        }

        // The trim handles, over the block's ends.
        const float w = std::min(bw * 0.25f, 8.0f);
        for (const bool left_edge : {true, false}) {
            const float cx = left_edge ? x0 + w / 2 : x1 - w / 2;
            const tk::Rect handle{{cx - w / 2, top}, {cx + w / 2, bottom}};
            const std::uint32_t id = tk::id_chain(scope, "scene_trim", {std::int64_t(p.scene_index), left_edge ? 1 : 0});
            std::optional<tk::Response> reached_handle = timeline::reached_item(ui, reach, id, handle, tk::Sense::Drag, true);
            if (!reached_handle) continue;
            tk::Response& h = *reached_handle;
            // The pointer's x at the press, by value (a pointer into the storage can dangle).
            ImGuiStorage* storage = ImGui::GetStateStorage();
            const float stored = storage->GetFloat(id, NAN);
            if (h.hovered || h.dragged) ui.ctx().set_cursor(tk::CursorIcon::ResizeHorizontal);
            if (h.hovered && bw > 24)
                list->AddLine({cx, top + 7}, {cx, bottom - 7}, vis.weak_text().packed(), 1);
            const float press_x = h.drag_started ? (h.press_origin ? h.press_origin->x : cx) : stored;
            if (h.drag_started) storage->SetFloat(id, press_x);
            if ((h.dragged || h.drag_stopped) && (h.interact_pointer || h.drag_stopped)) {
                playing = false;
                const float pointer_x = h.interact_pointer ? h.interact_pointer->x : ImGui::GetIO().MousePos.x;
                const float start_x = std::isnan(press_x) ? cx : press_x;
                const Trimmed t = trimmed(scenes[p.scene_index], p, lane.window, left_edge, delta_of(axis, pointer_x - start_x));
                h.on_hover_text(timeline::time_text(t.range.end - t.range.start));
                const float marker = left_edge ? axis.x_at(p.output_start + t.change)
                                               : axis.x_at(p.output_start + p.length() + t.change);
                pending.drop_marker = std::clamp(marker, lane.lane.min.x, lane.lane.max.x);
                if (h.drag_stopped) {
                    storage->SetFloat(id, NAN);
                    if (t.change.value != 0) {
                        std::vector<core::Scene> list_after = scenes;
                        list_after[p.scene_index].range = t.range;
                        pending.scenes = {{std::move(list_after), left_edge ? t.range.start : t.range.end - Tick{1}}};
                        pending.section = inspector::Section::Clip;
                    }
                }
            }
        }
    }
    if (pending.drop_marker)
        list->AddLine({*pending.drop_marker, top}, {*pending.drop_marker, bottom}, accent.packed(), 3);
}

namespace {

// What the transition markers paint and record in a frame in which none of
// them can take input (no pop-up is open, none is active or focused, all are
// painted as inactive).
struct MarkersKey {
    std::vector<Placed> placed;
    std::vector<core::Scene> scenes;
    float left = 0, width = 0, top = 0;
    Tick span;
    tk::Rect visible;
    tk::Color32 accent;
    tk::WidgetVisuals inactive;
    std::uint32_t active = 0, focused = 0;
    Language language = Language::Ukrainian;
    bool operator==(const MarkersKey&) const = default;
};

}  // namespace

void transition_markers(tk::Ui& ui, const SceneLane& lane, clip::Clip& clip, core::SoundEffects& effects, bool& playing,
                        Pending& pending) {
    if (lane.placed.size() < 2) return;
    const timeline::TimeAxis& axis = lane.axis;
    const std::vector<core::Scene>& scenes = *lane.scenes;
    const tk::Rect visible = ui.clip_rect();
    const std::uint32_t scope = tk::id_of("sequence");
    const std::shared_ptr<const std::vector<std::string>> titles = transition::titles(ui.ctx(), lane.placed.size() - 1);
    const timeline::Reach reach = timeline::Reach::now();
    const tk::Visuals& vis = ui.visuals();
    MarkersKey key{{lane.placed.begin(), lane.placed.end()},
                   scenes,
                   axis.left,
                   axis.width,
                   lane.lane.min.y,
                   axis.span,
                   visible,
                   vis.selection.stroke.color,
                   vis.widgets.of(tk::WidgetState::Inactive),
                   reach.active(),
                   reach.focused(),
                   Language::current()};
    timeline::paint_items_again<MarkersKey>(ui, "transition-markers/kept", std::move(key), reach, [&] {
        timeline::ItemsPainted painted{true, std::nullopt};
        for (std::size_t i = 1; i < lane.placed.size(); ++i) {
            const Placed& in = lane.placed[i];
            const Placed& out = lane.placed[i - 1];
            const float b = axis.x_at(in.output_start);
            const float hr = std::min((axis.x_at(in.output_start + in.length()) - b) / 2, 12.0f);
            const float hl = std::min((b - axis.x_at(out.output_start)) / 2, 12.0f);
            const tk::Rect rect{{b - hl, lane.lane.min.y}, {b + hr, lane.lane.min.y + 19}};
            if (!(rect.width() > 0) || rect.max.x < visible.min.x || rect.min.x > visible.max.x) continue;
            painted.area = timeline::united(painted.area, rect);
            const std::uint32_t id = tk::id_chain(scope, "scene_transition",
                                                  {scenes[out.scene_index].bounds.start.value, scenes[in.scene_index].bounds.start.value});
            if (reach.takes_input(id, rect)) painted.keep = false;
            core::Scene copy = scenes[in.scene_index];
            const transition::ButtonResult res = transition::button(ui, reach, rect, id, (*titles)[i - 1], copy, effects);
            if (res.response.clicked) playing = false;
            if (!(copy == scenes[in.scene_index])) {
                playing = false;
                std::vector<core::Scene> list_after = scenes;
                list_after[in.scene_index] = copy;
                pending.scenes = {{std::move(list_after), clip.source_playhead}};
            }
            if (res.preview) clip.play_range = preview_range(lane.placed, i, scenes[in.scene_index]);
        }
        return painted;
    });
}

void order_buttons(tk::Ui& ui, std::size_t p, std::span<const std::size_t> order, std::size_t& target) {
    const auto place = [&](tk::Ui& row) {
        tk::Button earlier;
        earlier.content = {tk::Atom::of_text(std::string(kMoveEarlier.get()), {})};
        earlier.enabled = p > 0;
        const tk::Response e = tk::button(row, earlier);
        row.ctx().record_access({e.id, tk::AccessRole::Button, e.label, false, std::nullopt, "", e.rect.min, e.rect.max, e.enabled});
        if (e.clicked && p > 0) target = order[p - 1];
        tk::Button later;
        later.content = {tk::Atom::of_text(std::string(kMoveLater.get()), {})};
        later.enabled = p + 1 < order.size();
        const tk::Response l = tk::button(row, later);
        row.ctx().record_access({l.id, tk::AccessRole::Button, l.label, false, std::nullopt, "", l.rect.min, l.rect.max, l.enabled});
        if (l.clicked && p + 1 < order.size()) target = order[p + 1];
    };
    // Side by side where the panel is wide enough for both, else one under the other.
    const tk::Spacing& sp = ui.style().spacing;
    const auto width_of = [&](const Text& t) {
        return ui.text_size(std::string(t.get()), ui.style().font(tk::kButton)).x + 2 * sp.button_padding.x;
    };
    if (width_of(kMoveEarlier) + sp.item_spacing.x + width_of(kMoveLater) <= ui.available_width())
        ui.horizontal(place);
    else
        place(ui);
}

}  // namespace orvo::ui::sequence
