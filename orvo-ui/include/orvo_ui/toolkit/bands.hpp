#pragma once
// Long horizontal shapes (a span's fill and outline across a timeline) drawn in pieces cut at
// fixed columns of the window, every kBandColumn framebuffer pixels from the main window's
// left edge: the columns of the tiles the window's damage is kept in.
//
// Drawn in one piece, a band is a few long triangles: when one of its ends moves, all of them
// change, and the window draws its whole length again. In pieces, only the pieces near the end
// that moved change; the others keep their vertices, and the window draws again near that end
// alone. The cuts fall on whole pixels, where the pieces meet without a seam, so a band shows
// what ImGui's one-piece shape shows. Pieces outside the draw list's clip rectangle are left
// out. A band too short to have a piece between its ends is drawn in one piece.

#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>

namespace orvo::ui::tk {

// The columns the bands are cut at, in framebuffer pixels: the window's damage tiles.
inline constexpr int kBandColumn = 32;

// ImGui's AddRectFilled(rect.min, rect.max, colour, rounding, corners), in pieces.
void fill_band(ImDrawList* list, const Rect& rect, Color32 colour, float rounding = 0, ImDrawFlags corners = 0);

// stroke_rect(list, rect, inset, rounding, corners, stroke), in pieces.
void stroke_band(ImDrawList* list, const Rect& rect, float inset, float rounding, ImDrawFlags corners,
                 const Stroke& stroke);

}  // namespace orvo::ui::tk
