#pragma once
// Resizing RGBA pictures with a triangle (bilinear) filter whose support widens
// with the reduction, so that shrinking averages every source pixel.

#include "orvo_render/image.hpp"

namespace orvo::render {

// The part of src from (x, y) of size w x h; the caller keeps it inside src.
RgbaImage crop(const RgbaImage& src, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

// src resized to width x height (both at least 1).
RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height);

}  // namespace orvo::render
