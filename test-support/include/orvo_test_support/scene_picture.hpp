#pragma once
// The picture orvo-wayland-scene shows for one frame, so a test can compare a recorded frame
// with the scene's own pixels: four solid blocks (top left, top right, bottom left, bottom
// right), the frame number as a row of 16-pixel cells along the top (bit 0 first, white for
// 1, black for 0) and a white bar 16 pixels wide below the row, moving 8 pixels a frame.
// Shared by the scene and the tests that check what it showed.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvo::test_support {

// Where the moving bar's left edge is in frame `frame` of a picture `width` wide.
constexpr std::uint32_t scene_bar_x(std::uint32_t width, std::int64_t frame) {
    return static_cast<std::uint32_t>((frame * 8) % (width - 16));
}

// The whole picture of frame `frame` into `pixels` (width x height XRGB words, rows packed).
// The number's cells go no further than 64 (1024 pixels); the row beyond keeps the blocks.
inline void paint_scene_picture(std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                const std::array<std::uint32_t, 4>& blocks, std::int64_t frame) {
    const std::uint32_t half_width = width / 2, half_height = height / 2;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + std::size_t{y} * width;
        const std::size_t top = y >= half_height ? 2 : 0;
        for (std::uint32_t x = 0; x < width; ++x) row[x] = 0xFF000000u | blocks[top + (x >= half_width ? 1 : 0)];
    }
    for (std::uint32_t cell = 0; cell * 16 < width && cell < 64; ++cell) {
        const std::uint32_t colour = ((frame >> cell) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
        for (std::uint32_t y = 0; y < 16 && y < height; ++y)
            for (std::uint32_t x = cell * 16; x < cell * 16 + 16 && x < width; ++x) pixels[std::size_t{y} * width + x] = colour;
    }
    if (width > 16 && height > 16) {
        const std::uint32_t bar = scene_bar_x(width, frame);
        for (std::uint32_t y = 16; y < height; ++y)
            for (std::uint32_t x = bar; x < bar + 16; ++x) pixels[std::size_t{y} * width + x] = 0xFFFFFFFFu;
    }
}

}  // namespace orvo::test_support
