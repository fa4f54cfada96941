#pragma once
// The GLSL texts of the compositor's passes.

#include "orvo_render/composite_shader.hpp"

#include <string>
#include <string_view>

namespace orvo::render::glsl {

std::string_view full_target_vertex();
// The frame composite: backdrop, screen with masks, ink, clicks, cursor, camera, fade; the
// parts whose feature bit is clear are left out of the program.
std::string composite_fragment(CompositeFeatures features = kAllCompositeFeatures);
// One mip level of the screen texture from the level above it.
std::string downsample_fragment();
// The dissolve peer, texel for texel.
std::string_view dissolve_fragment();

}  // namespace orvo::render::glsl
