#include "composite_reference.hpp"
#include "gpu_scene.hpp"
#include "png_snapshot.hpp"
#include "probe_compare.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::render {
namespace {

TEST(BlurLevels, MipChainAndLevelFormula) {
    struct Mips {
        std::uint32_t w, h, levels;
    };
    for (Mips m : {Mips{1, 1, 1}, Mips{600, 400, 10}, Mips{1920, 1080, 10}, Mips{64, 48, 7}, Mips{2, 1, 2},
                   Mips{0, 1080, 0}})
        EXPECT_EQ(screen_mip_levels(m.w, m.h), m.levels) << m.w << "x" << m.h;

    struct Level {
        std::uint32_t w, h;
        float strength;
        float level;
    };
    for (Level l : {Level{1920, 1080, 100, static_cast<float>(std::log2(34.4))}, Level{1920, 1080, 0, 1.0f},
                    Level{1, 1, 100, 0.0f}, Level{64, 48, 100, static_cast<float>(std::log2(48 * 0.03 + 2))},
                    Level{8192, 8192, 100, static_cast<float>(std::log2(8192 * 0.03 + 2))}, Level{2, 2, 100, 1.0f}})
        EXPECT_NEAR(blur_level(l.w, l.h, l.strength, screen_mip_levels(l.w, l.h)), l.level, 1e-5)
            << l.w << "x" << l.h << " strength " << l.strength;

    // Six levels rebuilt for strength 100 on 1920 x 1080; none without blur masks.
    ScreenMask blur{{0, 0, 1, 1}, {blur_level(1920, 1080, 100, 10), 0, 0, kMaskBlur}};
    ScreenMask weak{{0, 0, 1, 1}, {2.0f, 0, 0, kMaskBlur}};
    ScreenMask cover{{0, 0, 1, 1}, {9.0f, 0, 0, kMaskCover}};
    ScreenMask spot{{0, 0, 1, 1}, {9.0f, 0, 0, 0.5f}};
    const ScreenMask with_blur[] = {weak, blur, cover};
    const ScreenMask without[] = {cover, spot};
    EXPECT_EQ(blur_levels_needed(with_blur), 6u);
    EXPECT_EQ(blur_levels_needed(without), 0u);
    EXPECT_EQ(blur_levels_needed({}), 0u);
}

class BlurPyramidTest : public ::testing::Test {
protected:
    static constexpr int kSw = 64, kSh = 48, kCw = 80, kCh = 64;

    void SetUp() override {
        scene.build(kSw, kSh, kCw, kCh);
        if (HasFatalFailure()) return;
        screen_bytes = test::pattern_screen(kSw, kSh);
        scene.upload_screen(screen_bytes);
    }

    std::vector<std::uint8_t> read_level(std::uint32_t level) {
        auto view = scene.screen->view(level, 1, platform::TextureFormat::Rgba8);
        EXPECT_TRUE(view.has_value());
        std::vector<std::uint8_t> bytes(view->level_bytes(0));
        EXPECT_TRUE(view->read(0, bytes).has_value());
        return bytes;
    }

    test::GpuScene scene;
    std::vector<std::uint8_t> screen_bytes;
};

// Every rebuilt level matches the reference's level, first step through crop and cover.
TEST_F(BlurPyramidTest, LevelsMatchTheReferenceThroughCropAndCover) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    f.crop_span = {0.7f, 0.8f, 0.2f, 0.1f};
    f.effects[0] = 1;
    f.blur_info[2] = 1;
    f.masks[0] = {{0.3f, 0.3f, 0.55f, 0.6f}, {0.02f, 0.9f, 0.1f, kMaskCover}};
    scene.composite(f, 6);
    auto reference = test::blur_pyramid(test::decode_rgba(kSw, kSh, screen_bytes), f, 7);
    ASSERT_EQ(scene.blur->rebuildable_levels(), 6u);
    for (std::uint32_t level = 1; level <= 6; ++level) {
        auto got = read_level(level);
        const test::Level& want = reference[level];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(want.width) * want.height * 4) << "level " << level;
        int worst = 0;
        for (std::size_t i = 0; i < want.texels.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[4 * i + c] - test::linear_to_srgb_byte(want.texels[i][c])));
        EXPECT_LE(worst, 2) << "level " << level;
    }
}

TEST_F(BlurPyramidTest, BlurMasksSampleTheirLevel) {
    struct Case {
        const char* name;
        float level;
    };
    for (Case c : {Case{"level-1", 1.0f}, Case{"level-2.5", 2.5f}, Case{"level-strength-100",
                                                                       blur_level(kSw, kSh, 100, 7)},
                   Case{"level-6", 6.0f}}) {
        Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
        f.effects[0] = 1;
        f.masks[0] = {{0.05f, 0.1f, 0.7f, 0.95f}, {c.level, 0, 0, kMaskBlur}};
        std::uint32_t levels = blur_levels_needed(std::span(f.masks).first(1));
        scene.composite(f, levels);
        auto out = scene.read_output();
        EXPECT_FALSE(test::write_png_snapshot(std::string("blur-") + c.name, kCw, kCh, out).empty());
        auto pyramid = test::blur_pyramid(test::decode_rgba(kSw, kSh, screen_bytes), f, static_cast<int>(levels) + 1);
        auto worst = test::compare_with_reference(out, kCw, kCh, f, pyramid);
        EXPECT_LE(worst.difference, 3) << c.name << ": " << test::describe(worst);
    }
}

// What a cover hides or the crop cuts away never reaches a blurred pixel: changing those
// texels changes no output byte.
TEST_F(BlurPyramidTest, CoveredAndCroppedTexelsNeverLeakIntoTheBlur) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    f.crop_span = {0.75f, 1.0f, 0.25f, 0.0f};  // the left quarter is cut away
    f.effects[0] = 2;
    f.blur_info[2] = 1;
    f.masks[0] = {{0.0f, 0.0f, 1.0f, 1.0f}, {4.0f, 0, 0, kMaskBlur}};
    f.masks[1] = {{0.5f, 0.3f, 0.7f, 0.6f}, {0.0f, 0.1f, 0.9f, kMaskCover}};

    std::vector<std::uint8_t> quiet(screen_bytes.size(), 0);
    for (std::size_t i = 3; i < quiet.size(); i += 4) quiet[i] = 255;
    auto loud = quiet;
    for (int y = 0; y < kSh; ++y)
        for (int x = 0; x < kSw; ++x) {
            double u = (x + 0.5) / kSw, v = (y + 0.5) / kSh;
            bool covered = u >= 0.5 && u <= 0.7 && v >= 0.3 && v <= 0.6;
            bool cropped = x < kSw / 4;
            if (covered || cropped) {
                std::uint8_t* p = &loud[(static_cast<std::size_t>(y) * kSw + x) * 4];
                p[0] = 255;
                p[1] = 255;
            }
        }
    scene.upload_screen(quiet);
    scene.composite(f, 4);
    auto without = scene.read_output();
    scene.upload_screen(loud);
    scene.composite(f, 4);
    auto with = scene.read_output();
    EXPECT_FALSE(test::write_png_snapshot("blur-cover-crop", kCw, kCh, with).empty());
    EXPECT_EQ(with, without);

    // The same texels without the cover and the crop do show (the test can fail).
    f.effects[0] = 1;
    f.crop_span = {1, 1, 0, 0};
    scene.composite(f, 4);
    auto revealed = scene.read_output();
    scene.upload_screen(quiet);
    scene.composite(f, 4);
    EXPECT_NE(scene.read_output(), revealed);
}

// A prepare rebuilds exactly the levels asked for: deeper levels keep what they held.
TEST_F(BlurPyramidTest, PrepareStopsAtTheLevelsAskedFor) {
    auto marker = [&](std::uint32_t level) {
        std::vector<std::uint8_t> bytes(scene.screen->level_bytes(level), 77);
        EXPECT_TRUE(scene.screen->write(level, bytes).has_value());
        return bytes;
    };
    auto level2 = marker(2);
    auto level3 = marker(3);
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    ASSERT_TRUE(write_frame(*scene.uniforms, f));
    ASSERT_TRUE(scene.blur->prepare(2));
    EXPECT_NE(read_level(2), level2);
    EXPECT_EQ(read_level(3), level3);
    ASSERT_TRUE(scene.blur->prepare(0));
    EXPECT_EQ(read_level(3), level3);
    ASSERT_TRUE(scene.blur->prepare(100));  // beyond the last level: all six, no error
    EXPECT_NE(read_level(3), level3);
}

TEST(BlurPyramidSizes, OnePixelSourceHasNothingToRebuild) {
    test::GpuScene scene;
    scene.build(1, 1, 8, 8);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(scene.blur->rebuildable_levels(), 0u);
    EXPECT_TRUE(scene.blur->prepare(5).has_value());
    EXPECT_EQ(blur_level(1, 1, 100, 1), 0.0f);
}

}  // namespace
}  // namespace orvo::render
