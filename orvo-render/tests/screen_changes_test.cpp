// Where two screen frames differ: tiles of texels, joined in runs across and down, cut to the
// frame's edge.
#include "orvo_render/screen_changes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::render {
namespace {

struct Texel {
    std::uint32_t x, y;
    int channel;  // the byte of the texel that changes (3: alpha)
};

struct Case {
    std::string what;
    std::uint32_t width, height;
    std::vector<Texel> changed;
    std::vector<TexelRect> expected;
};

std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> px(std::size_t{width} * height * 4);
    std::uint32_t v = 12345;
    for (auto& b : px) {
        v = v * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(v >> 24);
    }
    return px;
}

TEST(ScreenChanges, ChangedTexelsComeAsRectanglesOfWholeTilesCutToTheFrame) {
    constexpr std::uint32_t T = kScreenChangeTile;
    const std::vector<Case> cases = {
        {"equal frames", 100, 70, {}, {}},
        {"one texel", 100, 70, {{40, 10, 0}}, {{T, 0, T, T}}},
        {"one alpha byte at the last texel, in the cut corner tile", 100, 70, {{99, 69, 3}}, {{3 * T, 2 * T, 4, 6}}},
        {"the first texel", 100, 70, {{0, 0, 2}}, {{0, 0, T, T}}},
        {"two tiles side by side are one run", 100, 70, {{31, 5, 1}, {32, 6, 1}}, {{0, 0, 2 * T, T}}},
        {"tiles apart in a row are two runs", 100, 70, {{1, 1, 0}, {70, 1, 0}}, {{0, 0, T, T}, {2 * T, 0, T, T}}},
        {"the same run in rows of tiles one under the other is one rectangle",
         100,
         70,
         {{33, 3, 0}, {40, 40, 0}, {34, 69, 0}},
         {{T, 0, T, 70}}},
        {"a run over a wider one stays apart",
         100,
         70,
         {{33, 3, 0}, {40, 40, 0}, {70, 40, 0}},
         {{T, 0, T, T}, {T, T, 2 * T, T}}},
        {"a row of tiles between breaks the rectangle", 100, 70, {{5, 5, 0}, {5, 66, 0}}, {{0, 0, T, T}, {0, 2 * T, T, 6}}},
        {"a frame narrower than a tile", 7, 5, {{6, 4, 0}}, {{0, 0, 7, 5}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> before = noise(c.width, c.height);
        std::vector<std::uint8_t> after = before;
        for (const Texel& t : c.changed) after[(std::size_t{t.y} * c.width + t.x) * 4 + t.channel] ^= 0x01;
        EXPECT_EQ(changed_texels(before, after, c.width, c.height), c.expected) << c.what;
    }
}

TEST(ScreenChanges, EveryTexelChangedIsOneRectangleOverTheFrame) {
    const std::vector<std::uint8_t> before = noise(1920, 1080);
    std::vector<std::uint8_t> after = before;
    for (auto& b : after) b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(changed_texels(before, after, 1920, 1080), (std::vector<TexelRect>{{0, 0, 1920, 1080}}));
}

// The tiles several frames' changes touch together, as rectangles of the same kind.
TEST(ScreenChanges, CoveringTilesJoinTheRectanglesOfSeveralFrames) {
    constexpr std::uint32_t T = kScreenChangeTile;
    struct Covering {
        std::string what;
        std::vector<TexelRect> rects, expected;
    };
    const std::vector<Covering> cases = {
        {"none", {}, {}},
        {"an empty rectangle", {{10, 10, 0, 5}}, {}},
        {"a texel", {{40, 10, 1, 1}}, {{T, 0, T, T}}},
        {"two frames' tiles side by side", {{0, 0, T, T}, {T, 0, T, T}}, {{0, 0, 2 * T, T}}},
        {"a rectangle across tiles, cut at the frame's edge", {{30, 30, 70, 10}}, {{0, 0, 100, 2 * T}}},
        {"the same tiles twice", {{5, 40, 2, 2}, {6, 41, 3, 3}}, {{0, T, T, T}}},
        {"past the frame", {{200, 10, 4, 4}, {0, 90, 4, 4}}, {}},
    };
    for (const Covering& c : cases) EXPECT_EQ(covering_tiles(c.rects, 100, 70), c.expected) << c.what;
}

}  // namespace
}  // namespace orvo::render
