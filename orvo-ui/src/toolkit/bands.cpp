#include "orvo_ui/toolkit/bands.hpp"

#include "damage.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace orvo::ui::tk {

static_assert(kBandColumn == Damage::kTile, "the bands are cut at the damage's tile columns");

namespace {

// The rectangle ImGui's PathRect runs along and the radii of its corners, as PathRect gives them
// for a rounding and corner flags (flags naming no corner round all four; the rounding is held
// to the rectangle's size).
struct Outline {
    ImVec2 a, b;
    float tl = 0, tr = 0, br = 0, bl = 0;
};

Outline outline_of(ImVec2 a, ImVec2 b, float rounding, ImDrawFlags corners) {
    if ((corners & ImDrawFlags_RoundCornersMask_) == 0) corners |= ImDrawFlags_RoundCornersAll;
    const auto all = [&](ImDrawFlags f) { return (corners & f) == f; };
    rounding = std::min(rounding, std::fabs(b.x - a.x) *
                                      (all(ImDrawFlags_RoundCornersTop) || all(ImDrawFlags_RoundCornersBottom) ? 0.5f : 1.0f) -
                                      1.0f);
    rounding = std::min(rounding, std::fabs(b.y - a.y) *
                                      (all(ImDrawFlags_RoundCornersLeft) || all(ImDrawFlags_RoundCornersRight) ? 0.5f : 1.0f) -
                                      1.0f);
    Outline o{a, b};
    if (rounding < 0.5f || (corners & ImDrawFlags_RoundCornersMask_) == ImDrawFlags_RoundCornersNone) return o;
    o.tl = (corners & ImDrawFlags_RoundCornersTopLeft) ? rounding : 0.0f;
    o.tr = (corners & ImDrawFlags_RoundCornersTopRight) ? rounding : 0.0f;
    o.br = (corners & ImDrawFlags_RoundCornersBottomRight) ? rounding : 0.0f;
    o.bl = (corners & ImDrawFlags_RoundCornersBottomLeft) ? rounding : 0.0f;
    return o;
}

// The path of the outline's left end, from the bottom edge at x round to the top edge at x, and of
// its right end, from the top edge at x round to the bottom edge at x: clockwise, as PathRect.
void path_left_end(ImDrawList* list, const Outline& o, float x) {
    list->PathLineTo({x, o.b.y});
    list->PathArcToFast({o.a.x + o.bl, o.b.y - o.bl}, o.bl, 3, 6);
    list->PathArcToFast({o.a.x + o.tl, o.a.y + o.tl}, o.tl, 6, 9);
    list->PathLineTo({x, o.a.y});
}
void path_right_end(ImDrawList* list, const Outline& o, float x) {
    list->PathLineTo({x, o.a.y});
    list->PathArcToFast({o.b.x - o.tr, o.a.y + o.tr}, o.tr, 9, 12);
    list->PathArcToFast({o.b.x - o.br, o.b.y - o.br}, o.br, 0, 3);
    list->PathLineTo({x, o.b.y});
}

// Where a band from `left` to `right` is cut: the columns `first` to `last` (first < last), all
// within [lo, hi] (clear of the band's ends). The columns from `shown_from` to `shown_to` bound the
// clip rectangle: each of their pieces is drawn, empty where the band has no piece, so that a band
// has as many triangles wherever its ends lie (a move of an end then changes triangles near it
// and does not shift the ones after it). The ends are drawn when they can reach the rectangle.
struct Cuts {
    float origin = 0, scale = 1;
    long first = 0, last = 0, shown_from = 0, shown_to = 0;
    bool left_shown = false, right_shown = false;
    float at(long k) const { return origin + float(k * kBandColumn) / scale; }
    bool has_piece(long k) const { return k >= first && k < last; }
};

// Draws a piece, or as many vertices and indices at one point, which draw nothing.
template <class Draw>
void piece_or_nothing(ImDrawList* list, bool drawn, ImVec2 at, const Draw& draw) {
    const int from = list->VtxBuffer.Size;
    draw();
    if (drawn) return;
    for (int v = from; v < list->VtxBuffer.Size; ++v) {
        list->VtxBuffer[v].pos = at;
        list->VtxBuffer[v].col = 0;
    }
}

std::optional<Cuts> cuts_of(const ImDrawList* list, float left, float right, float lo, float hi, float reach) {
    Cuts c;
    c.scale = ImGui::GetIO().DisplayFramebufferScale.x;
    c.origin = ImGui::GetMainViewport()->Pos.x;
    if (!(c.scale > 0) || !(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    const float column = float(kBandColumn) / c.scale;
    c.first = long(std::ceil((lo - c.origin) / column));
    while (c.at(c.first) < lo) ++c.first;
    c.last = long(std::floor((hi - c.origin) / column));
    while (c.at(c.last) > hi) --c.last;
    if (c.first >= c.last) return std::nullopt;
    // The clip rectangle within the window: a clip rectangle that leaves the width open (a list's
    // full-screen one) would otherwise ask for columns without end.
    const ImGuiViewport* window = ImGui::GetMainViewport();
    const float x0 = std::max(list->GetClipRectMin().x, window->Pos.x) - reach;
    const float x1 = std::min(list->GetClipRectMax().x, window->Pos.x + window->Size.x) + reach;
    if (!(x0 < x1)) return std::nullopt;
    c.shown_from = long(std::floor((x0 - c.origin) / column));
    c.shown_to = long(std::ceil((x1 - c.origin) / column));
    c.left_shown = left - reach < x1 && c.at(c.first) > x0;
    c.right_shown = c.at(c.last) < x1 && right + reach > x0;
    return c;
}

}  // namespace

void fill_band(ImDrawList* list, const Rect& rect, Color32 colour, float rounding, ImDrawFlags corners) {
    if (colour.is_transparent()) return;
    const ImU32 col = colour.packed();
    const ImVec2 a{rect.min.x, rect.min.y}, b{rect.max.x, rect.max.y};
    // As AddRectFilled: a plain rectangle without antialiasing, or a path filled with it.
    const bool plain = rounding < 0.5f || (corners & ImDrawFlags_RoundCornersMask_) == ImDrawFlags_RoundCornersNone;
    const Outline o = plain ? Outline{a, b} : outline_of(a, b, rounding, corners);
    // An antialiased fill fades over its fringe, a pixel wide at the usual fringe scale: an end's
    // fringe across a cut on a whole pixel then fades to nothing at the pixels' centres.
    const bool whole_pixel_fringe =
        plain || std::fabs(list->_FringeScale * ImGui::GetIO().DisplayFramebufferScale.x - 1.0f) < 1e-4f;
    const std::optional<Cuts> cuts = b.y > a.y && whole_pixel_fringe
                                         ? cuts_of(list, a.x, b.x, a.x + std::max(o.tl, o.bl) + 1,
                                                   b.x - std::max(o.tr, o.br) - 1, 1)
                                         : std::nullopt;
    if (!cuts) {
        list->AddRectFilled(a, b, col, rounding, corners);
        return;
    }
    const auto plain_piece = [&](float x0, float x1) {
        list->PrimReserve(6, 4);
        list->PrimRect({x0, a.y}, {x1, b.y}, col);
    };
    if (cuts->left_shown) {
        if (plain) {
            plain_piece(a.x, cuts->at(cuts->first));
        } else {
            path_left_end(list, o, cuts->at(cuts->first));
            list->PathFillConvex(col);
        }
    }
    // The middle, one strip of vertices down each column: the rectangle's top and bottom edge, and
    // with antialiasing their fringes, fading to nothing half a fringe outside them, as ImGui fills
    // a path's straight edges. Columns beyond the cuts at the ends collapse onto them.
    const float h = 0.5f * list->_FringeScale;
    const ImU32 clear = col & ~IM_COL32_A_MASK;
    const float plain_rows[] = {a.y, b.y};
    const float fringed_rows[] = {a.y - h, a.y + h, b.y - h, b.y + h};
    const ImU32 fringed_colours[] = {clear, col, col, clear};
    const std::span<const float> ys = plain ? std::span<const float>(plain_rows) : std::span<const float>(fringed_rows);
    const int rows = int(ys.size()), columns = int(cuts->shown_to - cuts->shown_from + 1);
    if (columns >= 2) {
        const ImVec2 white = list->_Data->TexUvWhitePixel;
        // After the reserve: one that would overflow 16-bit indices starts the vertices afresh.
        list->PrimReserve((columns - 1) * (rows - 1) * 6, columns * rows);
        const auto base = ImDrawIdx(list->_VtxCurrentIdx);
        for (long k = cuts->shown_from; k <= cuts->shown_to; ++k) {
            const float x = cuts->at(std::clamp(k, cuts->first, cuts->last));
            for (int r = 0; r < rows; ++r) list->PrimWriteVtx({x, ys[std::size_t(r)]}, white, plain ? col : fringed_colours[r]);
        }
        for (int c = 0; c + 1 < columns; ++c)
            for (int r = 0; r + 1 < rows; ++r) {
                const auto at = [&](int cc, int rr) { return ImDrawIdx(base + cc * rows + rr); };
                list->PrimWriteIdx(at(c, r)), list->PrimWriteIdx(at(c + 1, r)), list->PrimWriteIdx(at(c + 1, r + 1));
                list->PrimWriteIdx(at(c, r)), list->PrimWriteIdx(at(c + 1, r + 1)), list->PrimWriteIdx(at(c, r + 1));
            }
    }
    if (cuts->right_shown) {
        if (plain) {
            plain_piece(cuts->at(cuts->last), b.x);
        } else {
            path_right_end(list, o, cuts->at(cuts->last));
            list->PathFillConvex(col);
        }
    }
}

void stroke_band(ImDrawList* list, const Rect& rect, float inset, float rounding, ImDrawFlags corners,
                 const Stroke& stroke) {
    if (stroke.color.is_transparent()) return;
    // As stroke_rect and AddRect: the path half a pixel inside the corners they are given.
    const float d = inset - 0.5f;
    const ImVec2 p0{rect.min.x + d, rect.min.y + d}, p1{rect.max.x - d, rect.max.y - d};
    const float r = std::max(0.0f, rounding - inset);
    const float far = (list->Flags & ImDrawListFlags_AntiAliasedLines) ? 0.5f : 0.49f;
    const Outline o = outline_of({p0.x + 0.5f, p0.y + 0.5f}, {p1.x - far, p1.y - far}, r, corners);
    const float reach = stroke.width / 2 + 1;
    const std::optional<Cuts> cuts =
        o.b.y > o.a.y ? cuts_of(list, o.a.x, o.b.x, o.a.x + std::max(o.tl, o.bl) + reach,
                                o.b.x - std::max(o.tr, o.br) - reach, reach)
                      : std::nullopt;
    if (!cuts) {
        stroke_rect(list, rect, inset, rounding, corners, stroke);
        return;
    }
    const ImU32 col = stroke.color.packed();
    const auto line = [&](ImVec2 from, ImVec2 to) {
        list->PathLineTo(from);
        list->PathLineTo(to);
        list->PathStroke(col, ImDrawFlags_None, stroke.width);
    };
    if (cuts->left_shown) {
        path_left_end(list, o, cuts->at(cuts->first));
        list->PathStroke(col, ImDrawFlags_None, stroke.width);
    }
    for (long k = cuts->shown_from; k < cuts->shown_to; ++k)
        piece_or_nothing(list, cuts->has_piece(k), {cuts->at(k), o.a.y}, [&] {
            line({cuts->at(k), o.a.y}, {cuts->at(k + 1), o.a.y});
            line({cuts->at(k + 1), o.b.y}, {cuts->at(k), o.b.y});
        });
    if (cuts->right_shown) {
        path_right_end(list, o, cuts->at(cuts->last));
        list->PathStroke(col, ImDrawFlags_None, stroke.width);
    }
}

}  // namespace orvo::ui::tk
