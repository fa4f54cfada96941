#include "orvo_render/animation.hpp"

#include "test_media.hpp"

#include <gtest/gtest.h>

namespace orvo::render {
namespace {

using testing::GifFrame;
using testing::GifSpec;
using testing::make_gif;

GifFrame solid(std::uint16_t w, std::uint16_t h, std::uint8_t index, std::uint16_t delay_cs = 0) {
    return GifFrame{0, 0, w, h, std::vector<std::uint8_t>(std::size_t{w} * h, index), delay_cs, -1, 0};
}

GifSpec three_colours(std::uint16_t w, std::uint16_t h) { return GifSpec{w, h, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}}; }

TEST(Animation, EndTimesAndFrameSelection) {
    GifSpec spec = three_colours(2, 2);
    spec.frames = {solid(2, 2, 0, 0), solid(2, 2, 1, 5), solid(2, 2, 2, 3)};
    auto a = Animation::decode(make_gif(spec), Animation::kCacheBudget);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_EQ(a->frames.size(), 3u);
    EXPECT_EQ(a->frames[0].end_ms, 10u);  // no delay counts 10 ms
    EXPECT_EQ(a->frames[1].end_ms, 60u);
    EXPECT_EQ(a->frames[2].end_ms, 90u);
    const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0}, {9, 0}, {10, 1}, {59, 1}, {60, 2}, {89, 2}, {90, 0}, {100, 1}, {180 + 65, 2}};
    for (auto [ms, frame] : cases) EXPECT_EQ(a->frame_at(ms), frame) << ms;
    EXPECT_EQ(a->frames[1].pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));
}

TEST(Animation, CompositesOverThePreviousFrameAndDisposes) {
    // Frame 0: red background. Frame 1: a green pixel at (1, 0), transparent
    // elsewhere, disposed to background. Frame 2: a blue pixel at (0, 1) only.
    GifSpec spec = three_colours(2, 2);
    GifFrame first = solid(2, 2, 0);
    GifFrame second{1, 0, 1, 1, {1}, 0, -1, 2};
    GifFrame third{0, 0, 2, 2, {3, 3, 2, 3}, 0, 3, 0};
    spec.frames = {first, second, third};
    auto a = Animation::decode(make_gif(spec), Animation::kCacheBudget);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_EQ(a->frames.size(), 3u);
    const std::vector<std::uint8_t> red = {255, 0, 0, 255};
    auto px = [&](std::size_t f, std::size_t i) {
        return std::vector<std::uint8_t>(a->frames[f].pixels.begin() + static_cast<std::ptrdiff_t>(i * 4),
                                         a->frames[f].pixels.begin() + static_cast<std::ptrdiff_t>(i * 4 + 4));
    };
    EXPECT_EQ(px(1, 0), red);
    EXPECT_EQ(px(1, 1), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(px(2, 1), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // the green pixel was disposed; colour zeroed
    EXPECT_EQ(px(2, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(px(2, 3), red);
}

TEST(Animation, LimitsAndHostileFiles) {
    GifSpec many = three_colours(1, 1);
    for (int i = 0; i < 601; ++i) many.frames.push_back(solid(1, 1, 0));
    GifSpec six_hundred = many;
    six_hundred.frames.pop_back();
    GifSpec none = three_colours(4, 4);
    GifSpec bomb = three_colours(65535, 65535);
    bomb.frames = {solid(1, 1, 0)};
    GifSpec zero = three_colours(0, 0);
    zero.frames = {solid(1, 1, 0)};
    GifSpec wide = three_colours(4097, 1);
    wide.frames = {solid(1, 1, 0)};
    GifSpec area = three_colours(2048, 2049);
    area.frames = {solid(1, 1, 0)};
    GifSpec two = three_colours(16, 16);
    two.frames = {solid(16, 16, 0), solid(16, 16, 1)};
    auto truncated = make_gif(two);
    truncated.resize(truncated.size() - 30);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t budget;
        std::optional<Error::Code> error;  // none: decodes
    };
    const Case cases[] = {
        {"601 frames", make_gif(many), Animation::kCacheBudget, Error::Code::gif_frame_memory_or_count},
        {"600 frames", make_gif(six_hundred), Animation::kCacheBudget, std::nullopt},
        {"no frames", make_gif(none), Animation::kCacheBudget, Error::Code::gif_no_images},
        {"65535 square screen", make_gif(bomb), Animation::kCacheBudget, Error::Code::gif_dimensions},
        {"zero screen", make_gif(zero), Animation::kCacheBudget, Error::Code::gif_dimensions},
        {"4097 wide", make_gif(wide), Animation::kCacheBudget, Error::Code::gif_dimensions},
        {"over 4,194,304 pixels", make_gif(area), Animation::kCacheBudget, Error::Code::gif_dimensions},
        {"first frame over budget", make_gif(two), 16 * 16 * 4 - 1, Error::Code::gif_frame_memory},
        {"second frame over budget", make_gif(two), 16 * 16 * 4, Error::Code::gif_frame_memory_or_count},
        {"both fit", make_gif(two), 2 * 16 * 16 * 4, std::nullopt},
        {"truncated", truncated, Animation::kCacheBudget, Error::Code::gif_decoder},
        {"not a GIF", {'G', 'I', 'F'}, Animation::kCacheBudget, Error::Code::gif_decoder},
        {"above 8 MiB", std::vector<std::uint8_t>(Animation::kMaxFileBytes + 1, 0), Animation::kCacheBudget, Error::Code::gif_too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Animation::decode(c.bytes, c.budget);
        if (!c.error) {
            EXPECT_TRUE(a) << a.error().message();
            continue;
        }
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().code, *c.error) << a.error().message();
        EXPECT_FALSE(a.error().message().empty());
    }
    EXPECT_EQ(Animation::decode(make_gif(many), Animation::kCacheBudget).error().message(), "GIF frame memory or count limit exceeded");
    EXPECT_EQ(Animation::decode(make_gif(bomb), Animation::kCacheBudget).error().message(), "GIF dimensions exceed the decoder limit");
}

TEST(Animation, EmptySubImageInsideAValidGif) {
    GifSpec spec = three_colours(4, 4);
    spec.frames = {solid(4, 4, 0), GifFrame{2, 2, 0, 0, {}, 0, -1, 0}, solid(4, 4, 2)};
    auto a = Animation::decode(make_gif(spec), Animation::kCacheBudget);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_EQ(a->frames.size(), 3u);
    EXPECT_EQ(a->frames[1].pixels, a->frames[0].pixels);  // nothing drawn over the red
    EXPECT_EQ(a->frames[2].pixels[2], 255);
}

}  // namespace
}  // namespace orvo::render
