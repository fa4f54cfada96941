// The self view's picture: which part of a frame it takes, the mirror, and
// the straight-to-premultiplied conversion.

#include "orvo_ui/mini_panel/selfie.hpp"

#include <gtest/gtest.h>

namespace {

namespace sv = orvo::ui::mini_panel::self_view;

// A frame whose pixel (x, y) holds x and y split over three bytes, opaque.
orvo::capture::self_view::PreviewFrame numbered(std::uint32_t w, std::uint32_t h) {
    orvo::capture::self_view::PreviewFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f.pixels[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x & 0xFF);
            p[1] = std::uint8_t(y & 0xFF);
            p[2] = std::uint8_t((x >> 8) | ((y >> 8) << 4));
            p[3] = 255;
        }
    }
    return f;
}

std::pair<std::uint32_t, std::uint32_t> source_of(const orvo::ui::tk::Image& img, std::uint32_t x, std::uint32_t y) {
    const auto p = img.at(x, y);
    return {p[0] | ((p[2] & 0x0F) << 8), p[1] | ((p[2] >> 4) << 8)};
}

TEST(Selfie, ALandscapeFrameGivesItsMiddleColumnsMirrored) {
    const auto img = sv::selfie(numbered(640, 480));
    ASSERT_EQ(img.width, 480u);
    ASSERT_EQ(img.height, 480u);
    EXPECT_EQ(source_of(img, 0, 0), (std::pair<std::uint32_t, std::uint32_t>{559, 0}));
    EXPECT_EQ(source_of(img, 479, 0), (std::pair<std::uint32_t, std::uint32_t>{80, 0}));
    EXPECT_EQ(source_of(img, 100, 479), (std::pair<std::uint32_t, std::uint32_t>{459, 479}));
}

TEST(Selfie, APortraitFrameGivesItsMiddleRows) {
    const auto img = sv::selfie(numbered(480, 640));
    ASSERT_EQ(img.width, 480u);
    ASSERT_EQ(img.height, 480u);
    EXPECT_EQ(source_of(img, 0, 0), (std::pair<std::uint32_t, std::uint32_t>{479, 80}));
    EXPECT_EQ(source_of(img, 479, 479), (std::pair<std::uint32_t, std::uint32_t>{0, 559}));
}

TEST(Selfie, PremultiplyingTable) {
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    const std::vector<Case> cases{
        {{200, 100, 50, 0}, {0, 0, 0, 0}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{255, 255, 255, 128}, {128, 128, 128, 128}},
        {{200, 100, 51, 128}, {100, 50, 26, 128}},
        {{1, 2, 255, 1}, {0, 0, 1, 1}},
        {{255, 0, 127, 254}, {254, 0, 127, 254}},
    };
    for (const Case& c : cases) EXPECT_EQ(sv::premultiplied(c.in), c.out) << int(c.in[0]) << " a " << int(c.in[3]);
    // The picture carries the premultiplied pixel.
    orvo::capture::self_view::PreviewFrame f{{255, 255, 255, 128}, 1, 1};
    EXPECT_EQ(sv::selfie(f).at(0, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
}

}  // namespace
