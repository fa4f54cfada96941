#pragma once
// Where one screen frame differs from the one before it, in tiles of texels, so that a
// composite over an unchanged view redraws only the canvas pixels those texels reach.

#include <cstdint>
#include <span>
#include <vector>

namespace orvo::render {

// A rectangle of screen texels (level 0): left, top, width, height.
struct TexelRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const TexelRect&, const TexelRect&) = default;
};

// The side of the square tiles the comparison works in.
inline constexpr std::uint32_t kScreenChangeTile = 32;

// The texels in which `after` differs from `before` (both width x height RGBA, rows top first,
// tightly packed), as rectangles of whole tiles cut to the frame: the changed tiles of each row
// of tiles in runs from left to right, a run that spans the same columns as one in the row of
// tiles above joined to it. Empty when the frames are equal. Frames of other lengths than
// width x height x 4 are a programming error and stop the program.
std::vector<TexelRect> changed_texels(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                                      std::uint32_t width, std::uint32_t height);

// The tiles (of side `tile`) that any of `rects` touches, as `changed_texels` gives its
// rectangles: a few rectangles for the changes of several frames together.
std::vector<TexelRect> covering_tiles(std::span<const TexelRect> rects, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t tile = kScreenChangeTile);

}  // namespace orvo::render
