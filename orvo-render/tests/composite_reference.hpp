#pragma once
// A plain C++ evaluation of the composite program's formulas, pixel by pixel in double
// precision: backdrop (solid, gradient, wallpaper), screen geometry with zoom and crop, masks
// (blur, cover, spotlight), the annotation canvas, ripples, click ring and badges, the three
// cursors, the rim and shadow, a hidden screen, the camera overlay in its three background
// modes and the scene fade; and the blur pyramid's levels.

#include "orvo_render/composite_shader.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvo::render::test {

using Rgb = std::array<double, 3>;
using Rgba = std::array<double, 4>;

double srgb_to_linear(double byte_value);
int linear_to_srgb_byte(double linear);

// A texture level as the shader reads it (sRGB bytes decoded to linear colour), sampled like
// the GPU's linear sampler with clamp-to-edge.
struct Level {
    int width = 0, height = 0;
    std::vector<Rgba> texels;

    Rgba texel(int x, int y) const;
    Rgba bilinear(double u, double v) const;
};

enum class Encoding { Srgb, Plain, Red };

// RGBA bytes (Red: one byte per texel) as the shader sees them.
Level decode_rgba(int width, int height, std::span<const std::uint8_t> bytes, Encoding encoding = Encoding::Srgb);

// Everything the composite samples besides the screen; layers left null are never read by
// the frames given.
struct Layers {
    const Level* wallpaper = nullptr;
    const Level* webcam = nullptr;
    const Level* person_mask = nullptr;
    const Level* camera_background = nullptr;
    const Level* ink = nullptr;
};

// Level 0 from the bytes, then `levels - 1` downsampled levels, each stored back as sRGB
// bytes the way the render target stores it.
std::vector<Level> blur_pyramid(const Level& level0, const Frame& frame, int levels);

// Linear filtering between the two levels around `lod` (clamped to the pyramid).
Rgb trilinear(std::span<const Level> pyramid, double u, double v, double lod);

// The linear colour of output pixel (x, y). `pyramid` holds at least level 0; blur masks read
// the levels they name.
Rgb composite_pixel(const Frame& frame, std::span<const Level> pyramid, const Layers& layers, int x, int y);

}  // namespace orvo::render::test
