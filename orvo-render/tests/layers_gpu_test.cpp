#include "orvo_render/layers.hpp"

#include <orvo_platform/gpu_context.hpp>

#include <gtest/gtest.h>

namespace orvo::render {
namespace {

using platform::TextureFormat;

struct LayersGpu : ::testing::Test {
    void SetUp() override {
        auto made = platform::create_headless_context();
        ASSERT_TRUE(made) << made.error().message();
        context = std::move(*made);
    }
    std::unique_ptr<platform::GpuContext> context;
};

std::vector<std::uint8_t> read(const platform::Texture& t) {
    auto plain = t.format() == TextureFormat::Rgba8Srgb ? t.view(0, 1, TextureFormat::Rgba8) : t.view(0, 1, t.format());
    EXPECT_TRUE(plain);
    std::vector<std::uint8_t> out(t.level_bytes(0));
    EXPECT_TRUE(plain->read(0, out));
    return out;
}

TEST_F(LayersGpu, CameraSlotsFollowTheUploadSize) {
    auto camera = CameraLayer::create();
    ASSERT_TRUE(camera) << camera.error().message();
    struct Case {
        CameraLayer::Slot slot;
        std::uint32_t w, h;
        std::uint32_t texel;
        TextureFormat format;
    };
    const Case cases[] = {
        {CameraLayer::picture, 4, 2, 4, TextureFormat::Rgba8Srgb},
        {CameraLayer::person_mask, 3, 3, 1, TextureFormat::R8},
        {CameraLayer::background, 1, 1, 4, TextureFormat::Rgba8Srgb},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(std::size_t{c.w} * c.h * c.texel);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const unsigned before = camera->texture(c.slot).name();
        ASSERT_TRUE(camera->upload(c.slot, c.w, c.h, pixels));
        const platform::Texture& t = camera->texture(c.slot);
        EXPECT_EQ(t.format(), c.format);
        EXPECT_EQ(t.width(), c.w);
        EXPECT_EQ(t.height(), c.h);
        EXPECT_EQ(t.name() != before, c.w != 1 || c.h != 1) << "a new size means a new texture";
        EXPECT_EQ(read(t), pixels);
        // Same size again: the texture is kept.
        const unsigned kept = t.name();
        ASSERT_TRUE(camera->upload(c.slot, c.w, c.h, pixels));
        EXPECT_EQ(camera->texture(c.slot).name(), kept);
    }
    // Bytes that do not cover the texture are refused.
    EXPECT_FALSE(camera->upload(CameraLayer::picture, 4, 2, std::vector<std::uint8_t>(31)));
}

TEST_F(LayersGpu, InkLayerUploadsOnlyWhenTheCanvasChanges) {
    auto ink = InkLayer::create();
    ASSERT_TRUE(ink) << ink.error().message();
    EXPECT_EQ(ink->texture().width(), 1u);
    core::InkStroke s;
    s.tool = core::InkTool::marker;
    s.color = {0, 200, 0};
    s.points = std::vector<core::InkPoint>{{Tick::zero(), 0.1f, 0.5f, false}, {Tick::from_seconds(0.1), 0.9f, 0.5f, false}};
    s.released_at = Tick::from_seconds(1.0);
    s.end = Tick::from_seconds(2.5);
    const core::InkStrokes strokes(std::vector<core::InkStroke>{s});

    ASSERT_TRUE(ink->prepare(3840, 2160, strokes, Tick::from_seconds(0.5)));
    EXPECT_TRUE(ink->shown());
    EXPECT_EQ(ink->texture().width(), 1920u);
    EXPECT_EQ(ink->texture().height(), 1080u);
    EXPECT_EQ(ink->texture().format(), TextureFormat::Rgba8);
    const auto bytes = read(ink->texture());
    const std::size_t centre = (std::size_t{540} * 1920 + 960) * 4;
    EXPECT_EQ(bytes[centre + 3], 100);  // marker alpha
    EXPECT_NEAR(bytes[centre + 1], 200 * 100 / 255, 1);  // premultiplied green
    EXPECT_EQ(bytes[3], 0);
    ASSERT_TRUE(ink->prepare(3840, 2160, strokes, Tick::from_seconds(0.6)));
    EXPECT_EQ(ink->uploads(), 1u);
    ASSERT_TRUE(ink->prepare(3840, 2160, strokes, Tick::from_seconds(1.5)));  // fading
    EXPECT_EQ(ink->uploads(), 2u);
    ASSERT_TRUE(ink->prepare(3840, 2160, strokes, Tick::from_seconds(3.0)));  // gone
    EXPECT_FALSE(ink->shown());
    EXPECT_EQ(ink->uploads(), 2u);
}

}  // namespace
}  // namespace orvo::render
