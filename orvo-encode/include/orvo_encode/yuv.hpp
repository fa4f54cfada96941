#pragma once
// Composed RGBA frames and BGRX screen frames to the 8-bit planar Y'CbCr
// 4:2:0 pictures the video encoder takes: BT.709 coefficients, limited range (Y' 16..235, Cb and Cr
// 16..240 around 128), each chroma sample from the mean of its 2 x 2 block.

#include "orvo_encode/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace orvo::encode {

struct YuvPicture {
    std::uint32_t width = 0, height = 0;
    std::uint32_t chroma_width = 0, chroma_height = 0;  // halves rounded up
    std::vector<std::uint8_t> y, u, v;                  // rows packed without gaps

    static YuvPicture with_size(std::uint32_t width, std::uint32_t height);
};

// Fixed-point weights of the conversion, in 1/8192 units (13 fractional bits).
struct Bt709Weights {
    static constexpr int kShift = 13;
    // Y' = 16 + (yr R + yg G + yb B) / 8192: 219/255 of the luma weights.
    static constexpr int yr = 1496, yg = 5032, yb = 508;
    // Cb = 128 + (ur R + ug G + ub B) / 8192 and Cr alike: 224/255 of the
    // colour differences; each row sums to 0, so greys have no colour.
    static constexpr int ur = -824, ug = -2774, ub = 3598;
    static constexpr int vr = 3598, vg = -3268, vb = -330;
};

// Converts tightly packed RGBA (width x 4 bytes per row, top row first; alpha
// ignored) into picture, whose size sets the expected length.
std::expected<void, Error> rgba_to_yuv420(std::span<const std::uint8_t> rgba, YuvPicture& picture);

// Converts BGRX pixels (bytes blue, green, red and one ignored; rows `stride`
// bytes apart, top row first) into picture, whose size sets the rows read:
// the same codes as rgba_to_yuv420 gives for the same colours.
std::expected<void, Error> bgrx_to_yuv420(std::span<const std::uint8_t> bgrx, std::size_t stride,
                                          YuvPicture& picture);

}  // namespace orvo::encode
