#include "orvo_render/canvas_gradient.hpp"

#include "composite_reference.hpp"
#include "gpu_scene.hpp"

#include <gtest/gtest.h>

namespace orvo::render {
namespace {

// The CPU gradient of the preset thumbnails against the backdrop the composite program draws.
TEST(CanvasGradient, MatchesTheCompositeBackdrop) {
    constexpr int kW = 320, kH = 180;
    test::GpuScene scene;
    scene.build(kW, kH, kW, kH);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    render::Frame frame = test::plain_frame(kW, kH, kW, kH, 100);
    frame.pointer[3] = 1.0f;  // no screen: backdrop only
    scene.composite(frame);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto out = scene.read_output();
    const CanvasGradient aurora{{0.012f, 0.025f, 0.13f}, {0.08f, 0.68f, 0.44f}, {0.2f, 0.08f, 0.46f}};
    for (int y : {0, 45, 90, 179})
        for (int x : {0, 100, 200, 319}) {
            const auto c = aurora.sample((x + 0.5f) / kW, (y + 0.5f) / kH);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[(static_cast<std::size_t>(y) * kW + x) * 4 + k], test::linear_to_srgb_byte(c[k]), 2)
                    << x << "," << y << " channel " << k;
        }
}

TEST(CanvasGradient, FormulaAtFixedPoints) {
    // Black background and end with a white glow: the value is (1 - u) v.
    const CanvasGradient g{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    EXPECT_NEAR(g.sample(0.0f, 0.0f)[0], 0.1715460, 1e-5);
    EXPECT_NEAR(g.sample(1.0f, 1.0f)[1], 0.0721500, 1e-5);
    EXPECT_NEAR(g.sample(0.0f, 1.0f)[2], 0.9621840, 1e-5);
}

}  // namespace
}  // namespace orvo::render
