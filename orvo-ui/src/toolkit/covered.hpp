#pragma once
// What an opaque image hides is not drawn.
//
// An image of a texture registered opaque, drawn at full alpha as one axis-aligned quad, replaces
// every pixel it covers, whatever was drawn there before. The draw commands before it (in its own
// list and in the lists drawn earlier) keep their triangles but lose those pixels from their
// scissor rectangles: a command becomes one command for each band of its rectangle that the image
// leaves, or none when the image hides all of it. The picture stays the same; a software
// rasteriser no longer shades, blends and throws away what the image hides (a preview's fill and
// the blurred shadow's layers under it).

#include "orvo_ui/toolkit/textures.hpp"

#include <imgui.h>

namespace orvo::ui::tk {

// Rewrites the command lists of the draw data, with the registry's identifiers already resolved
// to GL texture names, just before the backend draws it.
void cut_covered(ImDrawData* data, const TextureRegistry& textures);

}  // namespace orvo::ui::tk
