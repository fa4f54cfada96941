#include "composite_reference.hpp"
#include "gpu_scene.hpp"
#include "png_snapshot.hpp"
#include "probe_compare.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace orvo::render {
namespace {

using test::GpuScene;

float float_at(const std::array<std::byte, kFrameBytes>& bytes, std::size_t offset) {
    float v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(FrameRecord, FieldsSitAtTheirStd140Offsets) {
    Frame f;
    f.canvas[0] = 1;
    f.camera[1] = 2;
    f.pointer[2] = 3;
    f.background[3] = 4;
    f.click[0] = 5;
    f.overlay[1] = 6;
    f.layout_params[2] = 7;
    f.ripples[0][3] = 8;
    f.ripples[3][0] = 9;
    f.effects[1] = 10;
    f.crop_span[2] = 11;
    f.blur_info[3] = 12;
    f.gradient_glow[0] = 13;
    f.gradient_end[1] = 14;
    f.masks[0].bounds[0] = 15;
    f.masks[0].color[3] = 16;
    f.masks[63].color[2] = 17;
    auto bytes = frame_bytes(f);
    struct Expect {
        std::size_t offset;
        float value;
    };
    for (Expect e : {Expect{0, 1}, Expect{20, 2}, Expect{40, 3}, Expect{60, 4}, Expect{64, 5}, Expect{84, 6},
                     Expect{104, 7}, Expect{124, 8}, Expect{160, 9}, Expect{180, 10}, Expect{200, 11},
                     Expect{220, 12}, Expect{224, 13}, Expect{244, 14}, Expect{256, 15}, Expect{284, 16},
                     Expect{256 + 63 * 32 + 24, 17}})
        EXPECT_EQ(float_at(bytes, e.offset), e.value) << "offset " << e.offset;
    EXPECT_EQ(kFrameBytes, 2304u);
}

TEST(FrameRecord, MaskCountIsLimitedToTheRecords) {
    struct Case {
        float count;
        std::size_t used;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{63, 63}, Case{64, 64}, Case{65, 64}, Case{-1, 0}, Case{NAN, 0},
                   Case{INFINITY, 64}}) {
        Frame f;
        f.effects[0] = c.count;
        EXPECT_EQ(mask_count(f), c.used) << c.count;
    }
}

class CompositeProbe : public ::testing::Test {
protected:
    static constexpr int kSw = 64, kSh = 48, kCw = 96, kCh = 64;

    void SetUp() override {
        scene.build(kSw, kSh, kCw, kCh);
        if (HasFatalFailure()) return;
        screen_bytes = test::pattern_screen(kSw, kSh);
        scene.upload_screen(screen_bytes);
        level0 = test::decode_rgba(kSw, kSh, screen_bytes);
    }

    // Composites, writes the snapshot, and returns the bytes after checking them against the
    // reference over the whole canvas.
    std::vector<std::uint8_t> render_and_compare(const Frame& frame, const std::string& snapshot, int tolerance = 2) {
        scene.composite(frame);
        auto out = scene.read_output();
        EXPECT_FALSE(test::write_png_snapshot(snapshot, kCw, kCh, out).empty());
        std::vector<test::Level> pyramid{level0};
        auto worst = test::compare_with_reference(out, kCw, kCh, frame, pyramid);
        EXPECT_LE(worst.difference, tolerance) << snapshot << ": " << test::describe(worst);
        return out;
    }

    static const std::uint8_t* pixel(const std::vector<std::uint8_t>& out, int x, int y) {
        return &out[(static_cast<std::size_t>(y) * kCw + x) * 4];
    }

    GpuScene scene;
    std::vector<std::uint8_t> screen_bytes;
    test::Level level0;
};

TEST_F(CompositeProbe, BackdropCornersAndScreenCentre) {
    struct Case {
        const char* name;
        float mode;
        double percent;
    };
    for (Case c : {Case{"solid-80", 0, 80}, Case{"gradient-80", 1, 80}, Case{"gradient-100", 1, 100},
                   Case{"gradient-50", 1, 50}}) {
        Frame f = test::plain_frame(kSw, kSh, kCw, kCh, c.percent);
        f.background[3] = c.mode;
        auto out = render_and_compare(f, std::string("backdrop-") + c.name);
        std::vector<test::Level> pyramid{level0};
        // The corners are backdrop (with the shadow's reach); the centre is the screen.
        for (auto [x, y] : {std::pair{0, 0}, {kCw - 1, 0}, {0, kCh - 1}, {kCw - 1, kCh - 1}, {kCw / 2, kCh / 2}}) {
            test::Rgb want = test::composite_pixel(f, pyramid, {}, x, y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(pixel(out, x, y)[ch], test::linear_to_srgb_byte(want[static_cast<std::size_t>(ch)]), 2)
                    << c.name << " (" << x << ", " << y << ")";
        }
        // A solid backdrop at a corner: the colour darkened by the shadow's reach.
        if (c.mode == 0) {
            EXPECT_LE(pixel(out, 0, 0)[2], test::linear_to_srgb_byte(f.background[2])) << c.name;
        }
    }
}

TEST_F(CompositeProbe, ZoomAndCropMapTheViewCentre) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    // Crop 10 % left, 15 % right, 20 % top, 5 % bottom: kept 0.75 x 0.75 from (0.1, 0.2).
    f.crop_span = {0.75f, 0.75f, 0.1f, 0.2f};
    f.camera = {0.4f, 0.45f, 2.0f, 0.0f};
    auto out = render_and_compare(f, "zoom-crop");
    // The canvas centre shows the view centre's texel.
    std::vector<test::Level> pyramid{level0};
    test::Rgba centre = level0.bilinear(0.4 + 0.5 / (2 * kCw * f.layout_params[1] / 0.75),
                                       0.45 + 0.5 / (2 * kCh * f.effects[3] / 0.75));
    EXPECT_NEAR(pixel(out, kCw / 2, kCh / 2)[0], test::linear_to_srgb_byte(centre[0]), 2);
}

TEST_F(CompositeProbe, FadesToBlackAndWhite) {
    struct Case {
        float fade;
        std::optional<int> every_channel;
    };
    for (Case c : {Case{-1, 0}, Case{1, 255}, Case{0, {}}, Case{-0.5f, {}}, Case{0.25f, {}}}) {
        Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 80);
        f.pointer[2] = c.fade;
        auto out = render_and_compare(f, "fade-" + std::to_string(c.fade));
        if (c.every_channel) {
            bool all = true;
            for (std::size_t i = 0; i < out.size(); i += 4)
                all = all && out[i] == *c.every_channel && out[i + 1] == *c.every_channel &&
                      out[i + 2] == *c.every_channel && out[i + 3] == 255;
            EXPECT_TRUE(all) << "fade " << c.fade;
        }
    }
}

TEST_F(CompositeProbe, HiddenScreenShowsOnlyTheBackdrop) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 80);
    f.pointer[3] = 1;
    render_and_compare(f, "hidden-screen");
}

TEST_F(CompositeProbe, CoverMasksPaintTheirColourAndTheLastOneWins) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    f.effects[0] = 2;
    f.blur_info[2] = 1;
    f.masks[0] = {{0.1f, 0.1f, 0.6f, 0.6f}, {0.9f, 0.1f, 0.05f, kMaskCover}};
    f.masks[1] = {{0.4f, 0.4f, 0.9f, 0.8f}, {0.05f, 0.2f, 0.8f, kMaskCover}};
    auto out = render_and_compare(f, "cover-masks");
    // Canvas pixels whose source position lies inside only the first, and inside both.
    auto source_to_pixel = [&](double u, double v) {
        double vw = kCw * f.layout_params[1], vh = kCh * f.effects[3];
        return std::pair{static_cast<int>(kCw / 2.0 + (u - 0.5) * vw), static_cast<int>(kCh / 2.0 + (v - 0.5) * vh)};
    };
    auto [x1, y1] = source_to_pixel(0.25, 0.25);
    auto [x2, y2] = source_to_pixel(0.5, 0.5);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(pixel(out, x1, y1)[ch], test::linear_to_srgb_byte(f.masks[0].color[static_cast<std::size_t>(ch)]), 1);
        EXPECT_NEAR(pixel(out, x2, y2)[ch], test::linear_to_srgb_byte(f.masks[1].color[static_cast<std::size_t>(ch)]), 1);
    }
}

TEST_F(CompositeProbe, SpotlightsDimEverythingOutsideByTheStrongest) {
    Frame f = test::plain_frame(kSw, kSh, kCw, kCh, 90);
    f.background[3] = 0;
    f.effects[0] = 2;
    f.masks[0] = {{0.1f, 0.1f, 0.3f, 0.3f}, {0, 0, 0, 0.3f}};
    f.masks[1] = {{0.6f, 0.5f, 0.9f, 0.9f}, {0, 0, 0, 0.6f}};
    auto out = render_and_compare(f, "spotlights");
    Frame undimmed = f;
    undimmed.effects[0] = 0;
    scene.composite(undimmed);
    auto plain = scene.read_output();
    // At the canvas centre (source 0.5, 0.5: outside both) colour is 0.4 of the undimmed one.
    const std::uint8_t* dimmed = pixel(out, kCw / 2, kCh / 2);
    const std::uint8_t* bright = pixel(plain, kCw / 2, kCh / 2);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(dimmed[ch], test::linear_to_srgb_byte(0.4 * test::srgb_to_linear(bright[ch])), 1);
}

}  // namespace
}  // namespace orvo::render
