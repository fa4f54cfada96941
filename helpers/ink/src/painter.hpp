#pragma once
// Draws the canvas with cairo: the fading strokes, and in drawing mode the
// strokes being drawn and the toolbar. Without blending (no compositing
// manager) everything is drawn opaque.

#include "drawing.hpp"

typedef struct _cairo cairo_t;

namespace orvo::ink_helper {

void paint_canvas(cairo_t* cr, const Canvas& canvas, std::int64_t now, bool blended);

}  // namespace orvo::ink_helper
