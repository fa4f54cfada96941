#include "quantise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace plenk::gif {
namespace {

int squared(Rgb a, Rgb b) {
    int s = 0;
    for (int k = 0; k < 3; ++k) s += (int(a[k]) - b[k]) * (int(a[k]) - b[k]);
    return s;
}

// The mean squared error of every opaque pixel against its nearest entry.
double mean_error(const std::vector<std::uint8_t>& rgba, const std::vector<Rgb>& palette) {
    NearestColour nearest(palette);
    double sum = 0;
    const std::size_t n = rgba.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb c{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
        sum += squared(c, palette[nearest.find(c)]);
    }
    return sum / static_cast<double>(n);
}

// A colourful picture: hue across, brightness down, with some noise.
std::vector<std::uint8_t> picture(int w, int h) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto ch = [&](double phase) {
                const double v = (0.5 + 0.5 * std::sin(6.283 * x / w + phase)) * (255.0 * y / (h - 1));
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
            };
            out.insert(out.end(), {ch(0), ch(2.1), ch(4.2), 255});
        }
    }
    return out;
}

TEST(QuantiseTest, NearestColourMatchesAFullSearch) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t size : {1u, 2u, 17u, 256u}) {
        std::vector<Rgb> palette(size);
        for (Rgb& c : palette) c = Rgb{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng))};
        if (size > 2) palette[size - 1] = palette[0];  // a repeated entry: the lower index wins
        NearestColour nearest(palette);
        for (int i = 0; i < 3000; ++i) {
            const Rgb c{std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng))};
            std::size_t best = 0;
            for (std::size_t j = 1; j < size; ++j) {
                if (squared(c, palette[j]) < squared(c, palette[best])) best = j;
            }
            ASSERT_EQ(nearest.find(c), best) << "palette of " << size;
            ASSERT_EQ(nearest.find(c), best) << "cached answer";
        }
    }
}

TEST(QuantiseTest, FewColoursAreKeptExactly) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 1000; ++i) {
        const int k = (i * 7) % 256;
        rgba.insert(rgba.end(), {std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k / 2), 255});
    }
    rgba[3] = 0;  // transparent pixels do not count
    const auto palette = build_palette(rgba, 256, 10);
    EXPECT_EQ(palette.size(), 256u);
    EXPECT_EQ(mean_error(rgba, palette), 0.0);
    EXPECT_EQ(build_palette(rgba, 255, 10).size(), 255u);  // now learnt: one colour too many
}

TEST(QuantiseTest, LearntPaletteFollowsThePicture) {
    const auto rgba = picture(320, 200);
    std::vector<Rgb> ramp(256);  // the untrained network: a grey ramp
    for (int i = 0; i < 256; ++i) ramp[i] = Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    const double untrained = mean_error(rgba, ramp);
    struct Case {
        std::uint32_t speed;
        double bound;  // a little above what the network reaches
    };
    for (auto [speed, bound] : {Case{1, 120}, Case{10, 220}, Case{30, 300}}) {
        const auto palette = build_palette(rgba, 256, speed);
        ASSERT_EQ(palette.size(), 256u);
        const double err = mean_error(rgba, palette);
        EXPECT_LT(err, untrained / 8) << "speed " << speed;
        EXPECT_LT(err, bound) << "speed " << speed;
    }
    EXPECT_LE(mean_error(rgba, build_palette(rgba, 256, 1)), mean_error(rgba, build_palette(rgba, 256, 30)) * 1.2);
}

}  // namespace
}  // namespace plenk::gif
