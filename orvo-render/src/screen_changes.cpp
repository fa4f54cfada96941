#include "orvo_render/screen_changes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvo::render {
namespace {

std::uint32_t tiles_over(std::uint32_t texels, std::uint32_t tile = kScreenChangeTile) { return (texels + tile - 1) / tile; }

// The marked tiles of a width x height frame (row by row of tiles) as rectangles cut to the
// frame: runs across each row of tiles, a run joined to the rectangle ending above it that spans
// the same columns.
std::vector<TexelRect> rectangles_of(const std::vector<bool>& marked, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t tile) {
    const std::uint32_t columns = tiles_over(width, tile);
    std::vector<TexelRect> out;
    for (std::uint32_t top = 0, row = 0; top < height; top += tile, ++row) {
        const std::uint32_t rows = std::min(tile, height - top);
        const std::size_t before_row = out.size();
        for (std::uint32_t c = 0; c < columns;) {
            if (!marked[std::size_t{row} * columns + c]) {
                ++c;
                continue;
            }
            const std::uint32_t first = c;
            while (c < columns && marked[std::size_t{row} * columns + c]) ++c;
            const std::uint32_t x = first * tile;
            const std::uint32_t w = std::min(c * tile, width) - x;
            const auto end = out.begin() + static_cast<std::ptrdiff_t>(before_row);
            const auto above = std::find_if(out.begin(), end, [&](const TexelRect& r) {
                return r.x == x && r.width == w && r.y + r.height == top;
            });
            if (above != end) {
                above->height += rows;
            } else {
                out.push_back(TexelRect{x, top, w, rows});
            }
        }
    }
    return out;
}

}  // namespace

std::vector<TexelRect> changed_texels(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                                      std::uint32_t width, std::uint32_t height) {
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (before.size() != bytes || after.size() != bytes) {
        std::fputs("screen frames of another size compared\n", stderr);
        std::abort();
    }
    const std::uint32_t columns = tiles_over(width);
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<bool> marked(std::size_t{columns} * tiles_over(height));
    for (std::uint32_t top = 0, row = 0; top < height; top += kScreenChangeTile, ++row) {
        const std::uint32_t rows = std::min(kScreenChangeTile, height - top);
        const auto changed = marked.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * columns);
        std::uint32_t left_to_find = columns;
        for (std::uint32_t y = top; y < top + rows && left_to_find > 0; ++y) {
            const std::uint8_t* a = before.data() + y * row_bytes;
            const std::uint8_t* b = after.data() + y * row_bytes;
            if (std::memcmp(a, b, row_bytes) == 0) continue;
            for (std::uint32_t c = 0; c < columns; ++c) {
                if (changed[c]) continue;
                const std::size_t from = std::size_t{c} * kScreenChangeTile * 4;
                const std::size_t length = std::min<std::size_t>(kScreenChangeTile * 4, row_bytes - from);
                if (std::memcmp(a + from, b + from, length) != 0) {
                    changed[c] = true;
                    --left_to_find;
                }
            }
        }
    }
    return rectangles_of(marked, width, height, kScreenChangeTile);
}

std::vector<TexelRect> covering_tiles(std::span<const TexelRect> rects, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t tile) {
    const std::uint32_t columns = tiles_over(width, tile), rows = tiles_over(height, tile);
    std::vector<bool> marked(std::size_t{columns} * rows);
    for (const TexelRect& r : rects) {
        if (r.width == 0 || r.height == 0 || r.x >= width || r.y >= height) continue;
        const std::uint32_t c1 = tiles_over(std::min(r.x + r.width, width), tile);
        const std::uint32_t r1 = tiles_over(std::min(r.y + r.height, height), tile);
        for (std::uint32_t row = r.y / tile; row < r1; ++row)
            for (std::uint32_t c = r.x / tile; c < c1; ++c) marked[std::size_t{row} * columns + c] = true;
    }
    return rectangles_of(marked, width, height, tile);
}

}  // namespace orvo::render
