#include "orvo_platform/image_scale.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvo::platform::RgbaImage;
using orvo::platform::scale_rgba;

// A grey picture from one value a pixel (alpha 255).
RgbaImage grey(std::uint32_t w, std::uint32_t h, const std::vector<int>& values) {
    RgbaImage img{w, h, {}};
    for (int v : values) img.rgba.insert(img.rgba.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    return img;
}

std::vector<int> values_of(const RgbaImage& img) {
    std::vector<int> out;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        EXPECT_EQ(img.rgba[i], img.rgba[i + 1]);
        EXPECT_EQ(img.rgba[i + 3], 255);
        out.push_back(img.rgba[i]);
    }
    return out;
}

TEST(ImageScale, AveragesAreasDownAndInterpolatesUp) {
    struct Case {
        const char* name;
        RgbaImage in;
        std::uint32_t w, h;
        std::vector<int> out;
    };
    const Case cases[] = {
        {"halving averages 2x2 blocks", grey(4, 2, {0, 100, 200, 40, 100, 0, 40, 200}), 2, 1, {50, 120}},
        {"a third of a pixel counts by its cover", grey(3, 1, {0, 90, 240}), 2, 1, {30, 190}},
        {"to one pixel: the mean", grey(2, 2, {10, 20, 30, 41}), 1, 1, {25}},
        {"doubling interpolates between centres", grey(2, 1, {0, 200}), 4, 1, {0, 50, 150, 200}},
        {"enlarging one pixel repeats it", grey(1, 1, {77}), 3, 2, {77, 77, 77, 77, 77, 77}},
        {"down across, up down", grey(2, 2, {0, 100, 200, 100}), 1, 4, {50, 75, 125, 150}},
        {"same size is unchanged", grey(2, 1, {3, 250}), 2, 1, {3, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage out = scale_rgba(c.in, c.w, c.h);
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        ASSERT_EQ(out.rgba.size(), std::size_t{c.w} * c.h * 4);
        EXPECT_EQ(values_of(out), c.out);
    }
}

TEST(ImageScale, KeepsColourChannelsApart) {
    RgbaImage two{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
    const RgbaImage one = scale_rgba(two, 1, 1);
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{128, 0, 128, 255}));
}

}  // namespace
