#pragma once
// A plain C++ evaluation of the composite program's formulas, pixel by pixel in double
// precision, for the paths the probes check: backdrop (solid, gradient), screen geometry with
// zoom and crop, masks (blur, cover, spotlight), the rim and shadow, a hidden screen and the
// scene fade; and the blur pyramid's levels. Cursor, clicks, ink and the camera overlay must be
// off in frames given to it.

#include "orvo_render/composite_shader.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvo::render::test {

using Rgb = std::array<double, 3>;

double srgb_to_linear(double byte_value);
int linear_to_srgb_byte(double linear);

// A level of linear colour decoded from sRGB bytes, sampled like the GPU's linear sampler
// with clamp-to-edge.
struct Level {
    int width = 0, height = 0;
    std::vector<Rgb> texels;

    Rgb texel(int x, int y) const;
    Rgb bilinear(double u, double v) const;
};

Level decode_rgba(int width, int height, std::span<const std::uint8_t> rgba);

// Level 0 from the bytes, then `levels - 1` downsampled levels, each stored back as sRGB
// bytes the way the render target stores it.
std::vector<Level> blur_pyramid(const Level& level0, const Frame& frame, int levels);

// Linear filtering between the two levels around `lod` (clamped to the pyramid).
Rgb trilinear(std::span<const Level> pyramid, double u, double v, double lod);

// The linear colour of output pixel (x, y). `pyramid` holds at least level 0; blur masks read
// the levels they name. `wallpaper` is unused (no image backdrops here).
Rgb composite_pixel(const Frame& frame, std::span<const Level> pyramid, int x, int y);

}  // namespace orvo::render::test
