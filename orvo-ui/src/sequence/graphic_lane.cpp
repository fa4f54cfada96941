#include "orvo_ui/sequence/graphic_lane.hpp"

#include "orvo_ui/elements/item_name.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/track_header.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

namespace orvo::ui::sequence::graphic_lane {

namespace {

constexpr Tick kOneMs{Tick::TICKS_PER_SECOND / 1000};
constexpr tk::Color32 kShown{132, 82, 42, 255};
constexpr tk::Color32 kHidden{96, 96, 96, 255};
constexpr tk::Color32 kGrip{220, 220, 220, 255};

// The grab time of a drag, kept from its start to its end under the zone's id.
std::string grab_key(std::uint32_t id) { return fmt::format("graphic-grab/{}", id); }

}  // namespace

std::vector<Block> blocks(std::span<const Placed> placed, const timeline::TimeAxis& axis, core::Trim range) {
    std::vector<Block> out;
    for (const Placed& p : placed) {
        const Tick a = range.start.max(p.source_start), b = range.end.min(p.source_end);
        if (!(a < b)) continue;
        Block k;
        k.scene = &p;
        k.x0 = axis.x_at(p.output_start + (a - p.source_start));
        k.x1 = axis.x_at(p.output_start + (b - p.source_start));
        k.starts = a == range.start;
        k.ends = b == range.end;
        k.edge = std::min((k.x1 - k.x0) * 0.25f, 7.0f);
        out.push_back(k);
    }
    return out;
}

core::Trim dragged(core::Trim range, Zone zone, Tick delta, Tick duration) {
    const Tick S = range.start, E = range.end;
    const Tick least = kOneMs.min(E - S);
    switch (zone) {
        case Zone::Start: return {S + delta.clamp(Tick::zero() - S, (E - least) - S), E};
        case Zone::End: return {S, E + delta.clamp((S + least) - E, duration - E)};
        case Zone::Body: {
            const Tick d = delta.clamp(Tick::zero() - S, duration - E);
            return {S + d, E + d};
        }
    }
    return range;
}

std::uint16_t icon_of(const core::GraphicKind& kind) {
    if (kind.as_text()) return 0xE198;
    if (kind.as_gif()) return 0xE5DF;
    return 0xE4B3;
}

std::optional<Tick> show(tk::Ui& ui, const clip::Clip& clip, std::span<const Placed> placed, const timeline::TimeAxis& axis,
                         std::size_t j, core::Graphic& element) {
    const core::Manifest& m = clip.project.manifest;
    const bool selected = clip.section == inspector::Section::ElementProperties && clip.selected_graphic == j;
    const std::uint32_t scope = tk::id_of("sequence");
    const Row row = track_row(ui, track_header::Kind::with_icon(icon_of(element.kind)), elements::item_name(j, element.kind),
                              element.visible, tk::id_chain(scope, "graphic-lane", {std::int64_t(j)}));
    lane_background(ui, row.lane);

    const tk::Visuals& vis = ui.visuals();
    const tk::Color32 accent = vis.selection.stroke.color;
    const float top = row.lane.min.y, bottom = row.lane.max.y;
    ImDrawList* list = ui.painter();
    const tk::Rect visible = ui.clip_rect();
    const std::uint32_t active = ImGui::GetActiveID();
    // The sequence's last tick is needed only while a drag maps the pointer back to the recording.
    auto source_of = [&](float x) { return m.source_time(axis.pointer_time(x).min(m.edited_duration() - Tick{1})); };

    std::optional<Tick> seek;
    std::optional<float> marker;
    const core::Trim range = element.range;
    core::Trim result = range;
    // A row out of sight with no gesture under way has no block to draw or hit.
    const bool row_in_sight = bottom >= visible.min.y && top <= visible.max.y;
    if (!row_in_sight && active == 0) return seek;
    for (const Block& k : blocks(placed, axis, range)) {
        auto zone_id = [&](Zone z) {
            return tk::id_chain(scope, "graphic-time", {std::int64_t(j), std::int64_t(k.scene->scene_index), std::int64_t(z)});
        };
        // Out of sight: nothing to draw or hit, unless one of its drags is under way.
        if (k.x1 < visible.min.x || k.x0 > visible.max.x || bottom < visible.min.y || top > visible.max.y) {
            const bool busy = active != 0 && (active == zone_id(Zone::Body) || active == zone_id(Zone::Start) || active == zone_id(Zone::End));
            if (!busy) continue;
        }
        const float bw = k.x1 - k.x0;
        for (const Zone z : {Zone::Body, Zone::Start, Zone::End}) {
            if ((z == Zone::Start && !k.starts) || (z == Zone::End && !k.ends)) continue;
            const float zx0 = z == Zone::End ? k.x1 - k.edge : k.x0;
            const float zx1 = z == Zone::Start ? k.x0 + k.edge : k.x1;
            if (z == Zone::Body) {
                const tk::Rect fill{{k.x0 + 1, top + 1}, {k.x1 - 1, bottom - 1}};
                list->AddRectFilled({fill.min.x, fill.min.y}, {fill.max.x, fill.max.y}, (element.visible ? kShown : kHidden).packed(), 3);
                if (selected) tk::stroke_rect(list, fill, 0.75f, 3, ImDrawFlags_RoundCornersAll, {1.5f, accent});
            }
            const std::uint32_t id = zone_id(z);
            const tk::Rect area{{zx0, top}, {zx1, bottom}};
            const tk::Response r = timeline::lane_item(ui, id, area, tk::Sense::ClickAndDrag, true);
            if (r.hovered || r.dragged)
                ui.ctx().set_cursor(z == Zone::Body ? tk::CursorIcon::Grab : tk::CursorIcon::ResizeHorizontal);
            if (z != Zone::Body && bw > 22) {
                const float cx = (zx0 + zx1) / 2;
                list->AddLine({cx, top + 6}, {cx, bottom - 6}, kGrip.packed(), 1);
            }
            if (((r.clicked && !r.keyboard_activated) || r.drag_started) && r.interact_pointer)
                seek = axis.pointer_time(r.interact_pointer->x);
            if (!(r.dragged || r.drag_started || r.drag_stopped)) continue;
            const std::string key = grab_key(id);
            if (r.drag_started && r.press_origin)
                ui.ctx().set_temp(key, std::make_shared<const Tick>(source_of(r.press_origin->x)));
            const auto grab = ui.ctx().temp<Tick>(key);
            const std::optional<float> px = r.interact_pointer ? std::optional<float>(r.interact_pointer->x)
                                            : r.drag_stopped  ? std::optional<float>(ImGui::GetIO().MousePos.x)
                                                              : std::nullopt;
            if (grab && px) {
                const core::Trim moved = dragged(range, z, source_of(*px) - *grab, m.duration);
                const float x = z == Zone::End ? axis.x_at(m.output_time(moved.end - Tick{1}) + Tick{1})
                                               : axis.x_at(m.output_time(moved.start));
                marker = std::clamp(x, row.lane.min.x, row.lane.max.x);
                if (r.drag_stopped) result = moved;
            }
            if (r.drag_stopped) ui.ctx().set_temp<Tick>(key, nullptr);
        }
    }
    if (marker) list->AddLine({*marker, top}, {*marker, bottom}, accent.packed(), 2);
    element.range = result;
    return seek;
}

}  // namespace orvo::ui::sequence::graphic_lane
