#pragma once
// GLSL 450 text of the graphic program: one quad per instance over the composed frame.

#include <string_view>

namespace orvo::render::glsl {

std::string_view graphic_vertex();
std::string_view graphic_fragment();

}  // namespace orvo::render::glsl
