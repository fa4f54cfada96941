#include "orvo_ui/elements/elements.hpp"

#include "mapping.hpp"

#include "orvo_ui/elements/placement.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvo::ui::elements {

namespace {

using Type = core::GraphicKind::Type;

constexpr float kBodyMargin = 5, kHandleMark = 8, kHandleHit = 18;

struct Snapshot {
    core::Point a, b;
};

bool is_line(Type t) { return t == Type::line || t == Type::arrow; }

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

tk::Rect square(tk::Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

tk::Rect intersect(const tk::Rect& a, const tk::Rect& b) {
    const tk::Rect r{{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
                     {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
    return {r.min, {std::max(r.min.x, r.max.x), std::max(r.min.y, r.max.y)}};
}

double unit(double v) { return std::clamp(v, 0.0, 1.0); }
core::Point unit(core::Point p) { return {unit(p.x), unit(p.y)}; }

std::string snapshot_key(std::uint32_t id) { return fmt::format("graphic_drag:{}", id); }

std::optional<tk::Vec2> pointer(const tk::Response& r) {
    if (r.interact_pointer) return r.interact_pointer;
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    return tk::Vec2{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
}

}  // namespace

void focus_text(tk::Context& ctx, std::size_t index) { ctx.set_temp_flag(text_focus_key(index), true); }

std::optional<std::pair<core::Point, core::Point>> dragged(Type type, int part, core::Point a0, core::Point b0,
                                                          core::Point d, tk::Vec2 size) {
    core::Point a = a0, b = b0;
    if (part == 0) {
        const double dx = std::clamp(d.x, -std::min(a0.x, b0.x), 1 - std::max(a0.x, b0.x));
        const double dy = std::clamp(d.y, -std::min(a0.y, b0.y), 1 - std::max(a0.y, b0.y));
        a = {a0.x + dx, a0.y + dy};
        b = {b0.x + dx, b0.y + dy};
    } else {
        const bool moves_a = part == 1;
        const core::Point anchor = moves_a ? b0 : a0;
        const core::Point from = moves_a ? a0 : b0;
        core::Point p = unit(core::Point{from.x + d.x, from.y + d.y});
        if (type == Type::rounded_square || type == Type::circle) {
            const double s = moves_a ? -1 : 1;
            const double x = (p.x - anchor.x) * s * size.x, y = (p.y - anchor.y) * s * size.y;
            const double side = std::min(x, y);
            if (!(side > 0)) return std::nullopt;
            p = unit(core::Point{anchor.x + s * side / size.x, anchor.y + s * side / size.y});
        }
        (moves_a ? a : b) = p;
    }
    if (a == b) return std::nullopt;
    if (!is_line(type) && !(b.x > a.x && b.y > a.y)) return std::nullopt;
    return std::pair{a, b};
}

clip::Result preview(tk::Ui& ui, const tk::Rect& preview, clip::Clip& clip, bool& playing, bool& inspector_visible) {
    if (!(preview.width() > 0) || !(preview.height() > 0)) return {};
    tk::Context& ctx = ui.ctx();
    const std::vector<core::Graphic>& graphics = clip.project.manifest.graphics;
    const Mapping map = mapping(clip, preview);
    const Tick t = playhead_source_time(clip);
    const std::uint32_t scope = tk::id_of("canvas_elements");
    ImDrawList* painter = ui.painter();

    std::optional<std::pair<std::size_t, std::pair<core::Point, core::Point>>> pending;
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < graphics.size(); ++i) {
        const core::Graphic& g = graphics[i];
        if (!g.visible || !(g.range.start <= t && t < g.range.end)) continue;
        const Type type = g.kind.type();
        const tk::Rect& space = map.points_of(type);
        if (!(space.width() > 0) || !(space.height() > 0)) continue;
        const tk::Rect clip_rect = intersect(map.clip_of(type), ui.clip_rect());
        const tk::Vec2 pa = on_preview(space, g.a), pb = on_preview(space, g.b);
        const tk::Rect box{{std::min(pa.x, pb.x), std::min(pa.y, pb.y)}, {std::max(pa.x, pb.x), std::max(pa.y, pb.y)}};
        const bool selected = clip.selected_graphic == i && clip.section == inspector::Section::ElementProperties;
        painter->PushClipRect(im(clip_rect.min), im(clip_rect.max), true);
        if (selected) {
            const tk::Rect outline = box.expand(2);
            painter->AddRect(im(outline.min), im(outline.max), kAccent.packed(), 1, 0, 1.0f);
            for (const tk::Vec2 c : {pa, pb}) {
                const tk::Rect mark = square(c, kHandleMark);
                painter->AddRectFilled(im(mark.min), im(mark.max), kAccent.packed(), 2);
            }
        }
        painter->PopClipRect();
        const int parts = selected ? 3 : 1;
        for (int part = 0; part < parts; ++part) {
            const tk::Rect hit = part == 0 ? box.expand(kBodyMargin) : square(part == 1 ? pa : pb, kHandleHit);
            const tk::Rect area = intersect(hit, clip_rect);
            if (!(area.width() > 0) || !(area.height() > 0)) continue;
            const std::uint32_t id = tk::id_chain(scope, "graphic", {static_cast<std::int64_t>(i), part});
            const tk::Response r = tk::interact_beneath(ui, id, area, tk::Sense::ClickAndDrag);
            if (r.hovered || r.dragged) ctx.set_cursor(part == 0 ? tk::CursorIcon::Grab : tk::CursorIcon::Crosshair);
            if (r.clicked || r.drag_started) {
                playing = false;
                pick = i;
            }
            if (part == 0 && r.double_clicked && type == Type::text) focus_text(ctx, i);
            const std::string key = snapshot_key(id);
            if (r.drag_started) ctx.set_temp(key, std::make_shared<const Snapshot>(Snapshot{g.a, g.b}));
            if (!(r.dragged || r.drag_stopped) || !r.press_origin) continue;
            const std::shared_ptr<const Snapshot> start = ctx.temp<Snapshot>(key);
            const std::optional<tk::Vec2> now = pointer(r);
            if (!start || !now) continue;
            const core::Point d{(static_cast<double>(now->x) - r.press_origin->x) / space.width(),
                                (static_cast<double>(now->y) - r.press_origin->y) / space.height()};
            const auto moved = dragged(type, part, start->a, start->b, d, {space.width(), space.height()});
            if (moved && !(moved->first == g.a && moved->second == g.b)) pending = std::pair{i, *moved};
        }
    }

    if (pending) {
        std::vector<core::Graphic> list = graphics;
        list[pending->first].a = pending->second.first;
        list[pending->first].b = pending->second.second;
        if (auto r = clip.graphics(std::move(list)); !r) return r;
        ctx.request_repaint();
    }
    if (pick) {
        clip.selected_graphic = *pick;
        clip.section = inspector::Section::ElementProperties;
        inspector_visible = true;
    }
    return {};
}

}  // namespace orvo::ui::elements
