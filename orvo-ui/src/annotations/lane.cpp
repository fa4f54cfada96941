#include "orvo_ui/annotations/annotations.hpp"

#include "delete_button.hpp"

#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/kept_paint.hpp"
#include "orvo_ui/timeline/time_text.hpp"
#include "orvo_ui/track_header.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <queue>

namespace orvo::ui::annotations {

namespace {

constexpr Text kLaneLabel{"Анотації", "Annotations"};

constexpr float kRowPitch = 24;
constexpr float kBlockHeight = 22;
constexpr float kHeaderHeight = 28;
constexpr tk::Color32 kHiddenTint{160, 160, 160, 255};
constexpr tk::Color32 kBlockBase{40, 40, 40, 255};

tk::Color32 faded(tk::Color32 c, float f) {
    auto mul = [f](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * f)); };
    return {mul(c.r), mul(c.g), mul(c.b), mul(c.a)};
}

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

}  // namespace

Tick start_of(const core::InkStroke& s) { return s.points->empty() ? Tick::zero() : s.points->front().at; }
Tick release_of(const core::InkStroke& stroke) { return stroke.released_at.value_or(stroke.end); }

namespace {

// The tool's name in both languages.
Text tool_text(const core::InkStroke& stroke) {
    using core::InkTool;
    const bool constrained = !stroke.points->empty() && stroke.points->back().constrained;
    Text t{"Олівець", "Pen"};
    switch (stroke.tool) {
        case InkTool::pen: t = {"Олівець", "Pen"}; break;
        case InkTool::marker: t = {"Маркер", "Highlighter"}; break;
        case InkTool::arrow: t = {"Стрілка", "Arrow"}; break;
        case InkTool::rounded_rectangle:
            t = constrained ? Text{"Заокруглений квадрат", "Rounded square"} : Text{"Заокруглений прямокутник", "Rounded rectangle"};
            break;
        case InkTool::oval: t = constrained ? Text{"Коло", "Circle"} : Text{"Овал", "Oval"}; break;
        case InkTool::rounded_square: t = {"Заокруглений квадрат", "Rounded square"}; break;
        case InkTool::circle: t = {"Коло", "Circle"}; break;
        case InkTool::line: t = {"Лінія", "Line"}; break;
    }
    return t;
}

}  // namespace

std::string tool_label(const core::InkStroke& stroke) { return std::string(tool_text(stroke).get()); }

float lane_height(std::size_t rows) { return float(rows) * kRowPitch + 4; }

Packed pack(std::span<const core::InkStroke> strokes, std::span<const LaneSpan> spans) {
    Packed out;
    for (const LaneSpan& span : spans) {
        const Tick s = span.source.start, e = span.source.end;
        // The ends never decrease, so the first stroke still showing at s is found by halving.
        const auto first = std::partition_point(strokes.begin(), strokes.end(),
                                                [&](const core::InkStroke& k) { return k.end <= s; });
        std::deque<std::pair<Tick, std::size_t>> holding;  // (end, row), the earliest end in front
        std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> free_rows;
        std::size_t opened = 0;
        for (auto it = first; it != strokes.end(); ++it) {
            const Tick start = start_of(*it);
            if (start >= e) break;
            const Tick v = start.max(s);
            while (!holding.empty() && holding.front().first <= v) {
                free_rows.push(holding.front().second);
                holding.pop_front();
            }
            std::size_t row = opened;
            if (!free_rows.empty()) {
                row = free_rows.top();
                free_rows.pop();
            } else {
                ++opened;
            }
            holding.emplace_back(it->end, row);
            const Tick visible_end = it->end.min(e);
            const Tick release = release_of(*it).clamp(v, visible_end);
            out.blocks.push_back({std::size_t(it - strokes.begin()), row, v - s + span.at, release - s + span.at,
                                  visible_end - s + span.at});
        }
        out.rows = std::max(out.rows, opened);
    }
    return out;
}

float extra_height(std::span<const core::InkStroke> strokes) {
    if (strokes.empty()) return 0;
    std::size_t p = 0, deepest = 0;
    for (std::size_t j = 0; j < strokes.size() && deepest < 4; ++j) {
        const Tick start = start_of(strokes[j]);
        while (p < j && strokes[p].end <= start) ++p;
        deepest = std::max(deepest, j - p + 1);
    }
    return 37 + kRowPitch * float(std::min<std::size_t>(deepest, 4) - 1);
}

namespace {

// The blocks of the last frame, kept while the strokes (the very same list)
// and the spans stay; reach[i] is the latest end of blocks 0 .. i, names[i]
// the tool's name of block i.
struct PackCache {
    core::InkStrokes ink;
    std::vector<LaneSpan> spans;
    Packed packed;
    std::vector<Tick> reach;
    std::vector<Text> names;
};

bool same_spans(std::span<const LaneSpan> a, std::span<const LaneSpan> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LaneSpan& x, const LaneSpan& y) {
        return x.source.start == y.source.start && x.source.end == y.source.end && x.at == y.at;
    });
}

std::shared_ptr<const PackCache> packed_blocks(tk::Context& ctx, const core::InkStrokes& ink, std::span<const LaneSpan> spans) {
    constexpr const char* kKey = "annotation-lane/packed";
    if (auto kept = ctx.temp<PackCache>(kKey); kept && kept->ink.shares_with(ink) && same_spans(kept->spans, spans)) return kept;
    auto made = std::make_shared<PackCache>();
    made->ink = ink;
    made->spans.assign(spans.begin(), spans.end());
    made->packed = pack(ink.get(), spans);
    Tick reach = Tick::zero();
    made->reach.reserve(made->packed.blocks.size());
    made->names.reserve(made->packed.blocks.size());
    for (const Block& b : made->packed.blocks) {
        made->reach.push_back(reach = reach.max(b.end));
        made->names.push_back(tool_text(ink->at(b.stroke)));
    }
    ctx.set_temp<PackCache>(kKey, made);
    return made;
}

// What the blocks need of the view besides the axis's left and width, kept
// while the blocks, the lane's id scope and the axis's span stay: each
// block's id and its start, release and end as fractions of the span.
struct Geometry {
    std::shared_ptr<const PackCache> blocks;
    std::uint32_t scope = 0;
    Tick span;
    std::vector<std::uint32_t> ids;
    struct Place {
        float start, release, end;
    };
    std::vector<Place> places;
};

std::shared_ptr<const Geometry> block_geometry(tk::Context& ctx, const std::shared_ptr<const PackCache>& blocks, std::uint32_t scope,
                                               const timeline::TimeAxis& axis) {
    constexpr const char* kKey = "annotation-lane/geometry";
    if (auto kept = ctx.temp<Geometry>(kKey); kept && kept->blocks == blocks && kept->scope == scope && kept->span == axis.span)
        return kept;
    auto made = std::make_shared<Geometry>();
    made->blocks = blocks;
    made->scope = scope;
    made->span = axis.span;
    made->ids.reserve(blocks->packed.blocks.size());
    made->places.reserve(blocks->packed.blocks.size());
    for (const Block& b : blocks->packed.blocks) {
        made->ids.push_back(tk::id_chain(scope, "ink", {std::int64_t(b.stroke), b.start.value}));
        made->places.push_back({axis.fraction(b.start), axis.fraction(b.release), axis.fraction(b.end)});
    }
    ctx.set_temp<Geometry>(kKey, made);
    return made;
}

// What the blocks' painting and widget records depend on in a frame in which
// none of them can take input: the blocks and their places on the span, the
// axis's left and width, the lane's top, the clip, the visibility, the
// selection, the active and the focused id, the names' language and the
// selection's stroke.
struct BlocksKey {
    std::shared_ptr<const Geometry> geometry;
    float left = 0, width = 0, top = 0;
    tk::Rect visible;
    bool on = true;
    std::optional<std::size_t> selected;
    std::uint32_t active = 0, focused = 0;
    Language language = Language::Ukrainian;
    tk::Stroke selection;
    bool operator==(const BlocksKey&) const = default;
};

}  // namespace

LaneAction lane(tk::Ui& ui, const clip::Clip& clip, std::span<const LaneSpan> spans, const timeline::TimeAxis& axis) {
    LaneAction action;
    const core::Manifest& m = clip.project.manifest;
    const std::vector<core::InkStroke>& strokes = m.ink.get();
    if (strokes.empty()) return action;

    const std::shared_ptr<const PackCache> cache = packed_blocks(ui.ctx(), m.ink, spans);
    const Packed& packed = cache->packed;
    const float height = lane_height(packed.rows);
    const tk::Rect lane = ui.allocate({std::max(ui.available_width(), 1.0f), height});
    const tk::Visuals& vis = ui.visuals();
    ImDrawList* list = ui.painter();

    // The header: its toggle says whether annotations are shown.
    const bool shown = !m.style.hide_ink;
    bool on = shown;
    const tk::Rect header{lane.min, {std::max(lane.min.x, axis.left - 4), lane.min.y + kHeaderHeight}};
    track_header::Kind::annotations().show(ui, header, std::string(kLaneLabel.get()), on, false);
    if (on != shown) action.visible = on;

    const float right = axis.left + axis.width;
    list->AddRectFilled({axis.left, lane.min.y}, {right, lane.max.y}, vis.extreme_bg_color.packed(), 3);

    const tk::Rect visible = ui.clip_rect();
    const std::shared_ptr<const Geometry> geometry = block_geometry(ui.ctx(), cache, tk::id_of("annotation-lane"), axis);
    const tk::FontId small = ui.style().font(tk::kSmall);
    // Zoomed out, thousands of blocks fall on the same few pixels of a row: a
    // plain block (no label, fade line or outline) covering the same whole
    // pixels in the same tint as the block painted last in its row adds nothing,
    // and plain blocks of 3 points or less (their accent bar only) that meet the
    // row's open bar of their tint widen it: one bar for a run of them. Bars
    // that narrow have square corners (the rounding gives way to the width), so
    // the run's bar covers the pixels its blocks' bars would.
    struct Painted {
        float a = NAN, b = NAN;
        tk::Color32 tint;
    };
    struct Bar {
        float a = 0, b = 0;
        tk::Color32 tint;
        float top = 0;
        int blocks = 1;
    };
    const timeline::Reach reach = timeline::Reach::now();
    const std::uint32_t nav = reach.focused();
    const std::optional<std::size_t> selection =
        clip.section == inspector::Section::Annotations ? clip.selected_annotation : std::nullopt;
    // Standing still, the lane paints and records the same thousands of blocks in every frame.
    BlocksKey key{geometry, axis.left, axis.width, lane.min.y, visible, on, selection, reach.active(), nav, Language::current(),
                  vis.selection.stroke};
    timeline::paint_items_again<BlocksKey>(ui, "annotation-lane/kept-blocks", std::move(key), reach, [&] {
        timeline::ItemsPainted painted{true, std::nullopt};
        std::vector<Painted> last(packed.rows);
        std::vector<std::optional<Bar>> bars(packed.rows);
        auto paint_bar = [&](std::optional<Bar>& bar) {
            if (bar)
                list->AddRectFilled({bar->a, bar->top}, {bar->b, bar->top + kBlockHeight}, bar->tint.packed(), bar->blocks == 1 ? 1.0f : 0.0f);
            bar.reset();
        };
        // Only the blocks that can reach the visible times: from the first whose
        // blocks so far end at most 3 points before the left (a block is at least 2
        // points wide) to the last that starts no more than 3 points after the right.
        const Tick seen_from = axis.time_at(visible.min.x - 3);
        const float last_x = std::max(visible.max.x, right) + 3;
        const auto from = std::partition_point(cache->reach.begin(), cache->reach.end(), [&](Tick t) { return t < seen_from; });
        for (auto it = packed.blocks.begin() + (from - cache->reach.begin()); it != packed.blocks.end(); ++it) {
            const Block& b = *it;
            const std::size_t index = std::size_t(it - packed.blocks.begin());
            const Geometry::Place& place = geometry->places[index];
            const float xs = axis.x_of(place.start);
            if (xs > last_x) break;
            const core::InkStroke& stroke = strokes[b.stroke];
            const float xe = axis.x_of(place.end);
            const float B = std::min(right, std::max(xe, xs + 2));
            const float A = std::min(xs, B - 2);
            const float top = lane.min.y + 2 + float(b.row) * kRowPitch, bottom = top + kBlockHeight;
            const tk::Rect rect{{A, top}, {B, bottom}};
            if (rect.max.x < visible.min.x || rect.min.x > visible.max.x || rect.max.y < visible.min.y || rect.min.y > visible.max.y)
                continue;
            painted.area = timeline::united(painted.area, rect);

            const tk::Color32 tint = on ? tk::Color32{stroke.color[0], stroke.color[1], stroke.color[2], 255} : kHiddenTint;
            std::string name(cache->names[index].get());
            const bool selected = clip.section == inspector::Section::Annotations && clip.selected_annotation == b.stroke;
            const std::uint32_t id = geometry->ids[index];
            const float xr = axis.x_of(place.release);
            const bool fade = xe - xr > 4 && xr < B;
            const bool labelled = B - A > 30;
            const bool plain = !fade && !labelled && !selected && id != nav;
            Painted& before = last[b.row];
            std::optional<Bar>& bar = bars[b.row];
            const Painted here{std::floor(A), std::ceil(B), tint};
            if (plain && B - A <= 3) {
                if (bar && bar->tint == tint && A <= bar->b) {
                    bar->b = std::max(bar->b, B);
                    ++bar->blocks;
                } else {
                    paint_bar(bar);
                    bar = Bar{A, B, tint, top};
                }
            } else {
                paint_bar(bar);
                const bool repeat = plain && here.a == before.a && here.b == before.b && here.tint == before.tint;
                // Painted inside the block by construction; only the label needs a clip
                // (a clip change starts a new draw command, too many for thousands of blocks).
                if (!repeat) {
                    // The accent bar covers a block of 3 points or less.
                    if (B - A > 3) list->AddRectFilled(im(rect.min), im(rect.max), tk::mix_gamma(kBlockBase, tint, 0.24f).packed(), 3);
                    list->AddRectFilled({A, top}, {std::min(A + 3, B), bottom}, tint.packed(), 1);
                    before = here;
                }
            }
            if (fade) list->AddLine({xr, top + 1}, {B, bottom}, faded(tint, 0.7f).packed(), 1);
            if (labelled) {
                painted.keep = false;
                const tk::Vec2 size = ui.text_size(name, small);
                list->PushClipRect(im(rect.min), im(rect.max), true);
                list->AddText(ui.font(small), ui.ctx().font_line_size(small), {A + 7, (top + bottom) / 2 - size.y / 2},
                              tk::Color32::white().packed(), name.c_str(), name.c_str() + name.size());
                list->PopClipRect();
            }

            std::optional<tk::Response> reached = timeline::reached_item(ui, reach, id, rect, tk::Sense::Click);
            if (!reached) {
                // Out of the pointer's and the keyboard's reach: no hover text, no focus.
                if (selected) tk::stroke_rect(list, rect, vis.selection.stroke.width / 2, 3, ImDrawFlags_RoundCornersAll, vis.selection.stroke);
                ui.ctx().record_access({id, tk::AccessRole::Button, std::move(name), selected, std::nullopt, {}, rect.min, rect.max});
                continue;
            }
            painted.keep = false;
            tk::Response& r = *reached;
            // The hover text of the block under the pointer or the keyboard (thousands of blocks can be in sight).
            std::string hover;
            if (r.hovered || r.has_focus)
                hover = fmt::format("{}   {} – {}", name, timeline::time_text(b.start), timeline::time_text(b.end));
            if (r.hovered) {
                ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
                r.on_hover_text(hover);
            }
            ui.ctx().record_access({r.id, tk::AccessRole::Button, std::move(name), selected, std::nullopt, std::move(hover), rect.min, rect.max});
            if (selected || r.has_focus) tk::stroke_rect(list, rect, vis.selection.stroke.width / 2, 3, ImDrawFlags_RoundCornersAll, vis.selection.stroke);
            if (r.clicked) {
                Tick t = (b.release - Tick{1}).max(b.start);
                if (!r.keyboard_activated && r.interact_pointer)
                    t = axis.time_at(r.interact_pointer->x).clamp(b.start, b.end - Tick{1});
                action.clicked = {{b.stroke, t}};
            }
            // The menu's own lookup only while some pop-up can be this block's.
            if (r.secondary_clicked || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
                tk::context_menu(ui, r, [&](tk::Ui& menu) {
                    if (delete_button(menu, true)) {
                        action.remove = b.stroke;
                        ImGui::CloseCurrentPopup();
                    }
                });
        }

        for (std::optional<Bar>& bar : bars) paint_bar(bar);
        return painted;
    });

    if (clip.source_view) {
        const float x = axis.x_at(clip.source_playhead);
        const tk::Color32 line = vis.dark_mode ? tk::Color32{248, 191, 102, 255} : tk::Color32{150, 79, 16, 255};
        list->AddLine({x, lane.min.y}, {x, lane.max.y}, line.packed(), 1);
    }
    return action;
}

clip::Result LaneAction::apply(clip::Clip& clip, bool& playing, bool& seeked) const {
    if (visible) {
        core::Style style = clip.project.manifest.style;
        style.hide_ink = !*visible;
        if (auto r = clip.style(std::move(style)); !r) return std::unexpected(r.error());
    }
    if (clicked) {
        clip.selected_annotation = clicked->first;
        clip.section = inspector::Section::Annotations;
        if (clip.source_view)
            clip.seek(clicked->second);
        else
            clip.seek_output(clicked->second);
        playing = false;
        seeked = true;
    }
    if (remove) return clip.remove_annotation(*remove);
    return {};
}

}  // namespace orvo::ui::annotations
