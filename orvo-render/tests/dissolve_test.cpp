#include "composite_reference.hpp"
#include "gpu_scene.hpp"
#include "png_snapshot.hpp"
#include "orvo_render/dissolve.hpp"

#include <gtest/gtest.h>

namespace orvo::render {
namespace {

TEST(Dissolve, MixesThePeerOverTheCurrentComposite) {
    constexpr int kSw = 32, kSh = 24, kCw = 48, kCh = 32;
    test::GpuScene scene;
    scene.build(kSw, kSh, kCw, kCh);
    if (::testing::Test::HasFatalFailure()) return;
    scene.upload_screen(test::pattern_screen(kSw, kSh));
    auto dissolve = Dissolve::create(*scene.output);
    ASSERT_TRUE(dissolve.has_value()) << dissolve.error().message();
    EXPECT_EQ(dissolve->peer().width(), static_cast<std::uint32_t>(kCw));

    Frame peer_scene = test::plain_frame(kSw, kSh, kCw, kCh, 60);
    Frame current_scene = test::plain_frame(kSw, kSh, kCw, kCh, 95);
    current_scene.background = {0.5f, 0.1f, 0.02f, 0.0f};
    scene.composite(peer_scene);
    auto peer = scene.read_output();
    ASSERT_TRUE(dissolve->capture(*scene.output));
    scene.composite(current_scene);
    auto current = scene.read_output();
    ASSERT_NE(peer, current);

    struct Case {
        float amount;
        const char* name;
    };
    for (Case c : {Case{0.0f, "0"}, Case{1.0f, "1"}, Case{0.5f, "0.5"}, Case{0.2f, "0.2"}}) {
        scene.composite(current_scene);
        ASSERT_TRUE(dissolve->blend(*scene.target, c.amount));
        auto out = scene.read_output();
        EXPECT_FALSE(test::write_png_snapshot(std::string("dissolve-") + c.name, kCw, kCh, out).empty());
        if (c.amount == 0.0f) {
            EXPECT_EQ(out, current) << "amount 0 leaves the composite unchanged";
        } else if (c.amount == 1.0f) {
            EXPECT_EQ(out, peer) << "amount 1 shows the peer texel for texel";
        } else {
            int worst = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (i % 4 == 3) {
                    EXPECT_EQ(out[i], 255);
                    continue;
                }
                double mixed = c.amount * test::srgb_to_linear(peer[i]) + (1 - c.amount) * test::srgb_to_linear(current[i]);
                worst = std::max(worst, std::abs(out[i] - test::linear_to_srgb_byte(mixed)));
            }
            EXPECT_LE(worst, 1) << "amount " << c.amount;
        }
    }
}

}  // namespace
}  // namespace orvo::render
