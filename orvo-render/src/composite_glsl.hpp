#pragma once
// The GLSL texts of the compositor's passes.

#include <string>
#include <string_view>

namespace orvo::render::glsl {

std::string_view full_target_vertex();
// The frame composite: backdrop, screen with masks, ink, clicks, cursor, camera, fade.
std::string composite_fragment();
// One mip level of the screen texture from the level above it.
std::string downsample_fragment();
// The dissolve peer, texel for texel.
std::string_view dissolve_fragment();

}  // namespace orvo::render::glsl
