#include "orvo_render/screen_changes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvo::render {

std::vector<TexelRect> changed_texels(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                                      std::uint32_t width, std::uint32_t height) {
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (before.size() != bytes || after.size() != bytes) {
        std::fputs("screen frames of another size compared\n", stderr);
        std::abort();
    }
    const std::uint32_t columns = (width + kScreenChangeTile - 1) / kScreenChangeTile;
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<TexelRect> out;
    std::vector<bool> changed(columns);
    for (std::uint32_t top = 0; top < height; top += kScreenChangeTile) {
        const std::uint32_t rows = std::min(kScreenChangeTile, height - top);
        std::fill(changed.begin(), changed.end(), false);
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
        // A run extends a rectangle that ends at this row of tiles with the same columns.
        const std::size_t before_row = out.size();
        for (std::uint32_t c = 0; c < columns;) {
            if (!changed[c]) {
                ++c;
                continue;
            }
            const std::uint32_t first = c;
            while (c < columns && changed[c]) ++c;
            const std::uint32_t x = first * kScreenChangeTile;
            const std::uint32_t w = std::min(c * kScreenChangeTile, width) - x;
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

}  // namespace orvo::render
