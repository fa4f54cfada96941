#include "orvo_ui/sequence/zoom_marks.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>

namespace orvo::ui::sequence::zoom_marks {

namespace {

constexpr int kSides = 10;

// Whole numbers below and above x, for the pixel numbers of points well
// inside the int range (the row's, at most a few thousand).
int floor_of(float x) {
    const int i = int(x);
    return i - (x < float(i));
}
int ceil_of(float x) {
    const int i = int(x);
    return i + (x > float(i));
}

// Which pixel centres the shapes' solid parts cover, as a bitmap over the
// pixels around them.
class Cover {
public:
    Cover(std::span<const Shape> shapes, const ImDrawList& list, ImVec2 scale) : scale_(scale) {
        if (shapes.empty()) return;
        // The inner polygon's sides lie half a fringe inside the outline's, whose
        // nearest points are kRadius × cos 18° (3.80 points) from the centre line (a
        // capsule's straight sides are farther); a twentieth of a point less allows
        // for the rasteriser's rounding of the corners.
        const float reach = kRadius * 0.951f - 0.5f * list._FringeScale - 0.05f;
        float x0 = shapes[0].from, x1 = shapes[0].to, y0 = shapes[0].y, y1 = shapes[0].y;
        for (const Shape& s : shapes) {
            x0 = std::min(x0, s.from);
            x1 = std::max(x1, s.to);
            y0 = std::min(y0, s.y);
            y1 = std::max(y1, s.y);
        }
        // Pixel k has its centre at k + 0.5 pixels.
        column0_ = int(std::floor((x0 - reach) * scale.x));
        row0_ = int(std::floor((y0 - reach) * scale.y));
        columns_ = int(std::ceil((x1 + reach) * scale.x)) - column0_ + 1;
        rows_ = int(std::ceil((y1 + reach) * scale.y)) - row0_ + 1;
        constexpr long kMostCells = 1L << 22;
        if (!(columns_ > 0 && rows_ > 0 && long(columns_) * long(rows_) <= kMostCells)) {
            columns_ = rows_ = 0;
            return;
        }
        cells_.assign(std::size_t(columns_) * std::size_t(rows_), 0);
        for (const Shape& s : shapes) {
            const int top = int(std::ceil((s.y - reach) * scale.y - 0.5f)), bottom = int(std::floor((s.y + reach) * scale.y - 0.5f));
            for (int row = std::max(top, row0_); row <= bottom && row < row0_ + rows_; ++row) {
                const float dy = (float(row) + 0.5f) / scale.y - s.y;
                const float half = std::sqrt(std::max(0.0f, reach * reach - dy * dy));
                const int left = int(std::ceil((s.from - half) * scale.x - 0.5f)), right = int(std::floor((s.to + half) * scale.x - 0.5f));
                std::uint8_t* line = cells_.data() + std::size_t(row - row0_) * std::size_t(columns_);
                for (int column = std::max(left, column0_); column <= right && column < column0_ + columns_; ++column)
                    line[column - column0_] = 1;
            }
        }
    }

    // Whether the centre of every pixel the box can cover, give or take a
    // sixteenth of a pixel, lies in a solid part.
    bool covers(ImVec2 min, ImVec2 max) const {
        constexpr float kMargin = 1.0f / 16;
        const int first_column = ceil_of(min.x * scale_.x - kMargin - 0.5f), last_column = floor_of(max.x * scale_.x + kMargin - 0.5f);
        const int first_row = ceil_of(min.y * scale_.y - kMargin - 0.5f), last_row = floor_of(max.y * scale_.y + kMargin - 0.5f);
        if (first_column < column0_ || last_column >= column0_ + columns_ || first_row < row0_ || last_row >= row0_ + rows_) return false;
        for (int row = first_row; row <= last_row; ++row) {
            const std::uint8_t* line = cells_.data() + std::size_t(row - row0_) * std::size_t(columns_);
            for (int column = first_column; column <= last_column; ++column)
                if (!line[column - column0_]) return false;
        }
        return true;
    }

private:
    ImVec2 scale_;
    int column0_ = 0, row0_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> cells_;
};

// Room for leave_out_covered, kept from one call to the next.
struct Scratch {
    std::vector<std::uint8_t> used;
    std::vector<unsigned> at;
};

// Leaves out of what ImGui has just drawn into `list` in one reservation (its
// vertices from `first_vertex`, its indices from `first_index`) the triangles
// over covered pixels only; with `rims_only` only those with a clear corner
// (a fill's rim, never its solid part, which covers). Vertices that no
// triangle uses any more go too.

void leave_out_covered(ImDrawList& list, int first_vertex, int first_index, bool rims_only, const Cover& cover, Scratch& scratch) {
    const int nv = list.VtxBuffer.Size - first_vertex, ni = list.IdxBuffer.Size - first_index;
    if (nv <= 0 || ni <= 0 || ni % 3 != 0 || list._VtxCurrentIdx < unsigned(nv)) return;
    const unsigned base = list._VtxCurrentIdx - unsigned(nv);
    ImDrawVert* v = list.VtxBuffer.Data + first_vertex;
    ImDrawIdx* idx = list.IdxBuffer.Data + first_index;
    for (int t = 0; t < ni; ++t)
        if (idx[t] < base || idx[t] >= base + unsigned(nv)) return;

    std::vector<std::uint8_t>& used = scratch.used;
    used.assign(std::size_t(nv), 0);
    int written = 0;
    for (int t = 0; t < ni; t += 3) {
        const ImDrawVert &a = v[idx[t] - base], &b = v[idx[t + 1] - base], &c = v[idx[t + 2] - base];
        const bool candidate = !rims_only || (a.col & b.col & c.col & IM_COL32_A_MASK) != IM_COL32_A_MASK;
        if (candidate && cover.covers({std::min({a.pos.x, b.pos.x, c.pos.x}), std::min({a.pos.y, b.pos.y, c.pos.y})},
                                      {std::max({a.pos.x, b.pos.x, c.pos.x}), std::max({a.pos.y, b.pos.y, c.pos.y})}))
            continue;
        for (int k = 0; k < 3; ++k) {
            used[std::size_t(idx[t + k] - base)] = 1;
            idx[written++] = idx[t + k];
        }
    }
    if (written == ni) return;
    // The vertices still used, moved down in place and numbered anew.
    std::vector<unsigned>& at = scratch.at;
    at.assign(std::size_t(nv), 0);
    int kept = 0;
    for (int i = 0; i < nv; ++i)
        if (used[std::size_t(i)]) {
            at[std::size_t(i)] = base + unsigned(kept);
            v[kept++] = v[i];
        }
    for (int t = 0; t < written; ++t) idx[t] = ImDrawIdx(at[std::size_t(idx[t] - base)]);
    list.PrimUnreserve(ni - written, nv - kept);
    list._VtxCurrentIdx -= unsigned(nv - kept);
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
}

}  // namespace

void fill(ImDrawList* list, const Shape& shape, ImU32 colour) {
    constexpr float kHalfTurn = std::numbers::pi_v<float>;
    if (shape.to - shape.from < 0.25f) {
        list->AddCircleFilled({shape.from, shape.y}, kRadius, colour, kSides);
        return;
    }
    list->PathArcTo({shape.from, shape.y}, kRadius, kHalfTurn / 2, 3 * kHalfTurn / 2, kSides / 2);
    list->PathArcTo({shape.to, shape.y}, kRadius, -kHalfTurn / 2, kHalfTurn / 2, kSides / 2);
    list->PathFillConvex(colour);
}

void Marks::curve(std::span<const ImVec2> points) {
    order_.push_back({true, points_.size(), points.size()});
    points_.insert(points_.end(), points.begin(), points.end());
}

void Marks::shape(const Shape& s) {
    order_.push_back({false, shapes_.size(), 1});
    shapes_.push_back(s);
}

void Marks::paint(ImDrawList* list, ImU32 curve_colour, ImU32 dot_colour, ImVec2 scale) const {
    const bool opaque = (dot_colour & IM_COL32_A_MASK) == IM_COL32_A_MASK;
    const bool culling = opaque && curve_colour == dot_colour && (list->Flags & ImDrawListFlags_AntiAliasedFill);
    auto draw = [&](const Item& item) {
        if (item.curve)
            list->AddPolyline(points_.data() + item.first, int(item.count), curve_colour, 0, kCurveWidth);
        else
            fill(list, shapes_[item.first], dot_colour);
    };
    if (!culling) {
        for (const Item& item : order_) draw(item);
        return;
    }
    const Cover cover(shapes_, *list, scale);
    Scratch scratch;
    for (const Item& item : order_) {
        const int first_vertex = list->VtxBuffer.Size, first_index = list->IdxBuffer.Size;
        draw(item);
        leave_out_covered(*list, first_vertex, first_index, !item.curve, cover, scratch);
    }
}

bool Marks::operator==(const Marks& o) const {
    const auto same_point = [](const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; };
    const auto same_shape = [](const Shape& a, const Shape& b) { return a.y == b.y && a.from == b.from && a.to == b.to; };
    const auto same_item = [](const Item& a, const Item& b) { return a.curve == b.curve && a.first == b.first && a.count == b.count; };
    return std::equal(points_.begin(), points_.end(), o.points_.begin(), o.points_.end(), same_point) &&
           std::equal(shapes_.begin(), shapes_.end(), o.shapes_.begin(), o.shapes_.end(), same_shape) &&
           std::equal(order_.begin(), order_.end(), o.order_.begin(), o.order_.end(), same_item);
}

std::shared_ptr<const Painted> paint_again(ImDrawList* list, const Marks& marks, ImU32 curve_colour, ImU32 dot_colour, ImVec2 scale,
                                           const std::shared_ptr<const Painted>& kept) {
    if (kept && kept->added.fit(*list) && kept->curve_colour == curve_colour && kept->dot_colour == dot_colour &&
        kept->scale.x == scale.x && kept->scale.y == scale.y && kept->marks == marks) {
        kept->added.add_to(*list);
        return kept;
    }
    std::optional<timeline::KeptVertices> added =
        timeline::keep_vertices(*list, [&] { marks.paint(list, curve_colour, dot_colour, scale); });
    if (!added) return nullptr;
    auto made = std::make_shared<Painted>();
    made->marks = marks;
    made->curve_colour = curve_colour;
    made->dot_colour = dot_colour;
    made->scale = scale;
    made->added = std::move(*added);
    return made;
}

}  // namespace orvo::ui::sequence::zoom_marks
