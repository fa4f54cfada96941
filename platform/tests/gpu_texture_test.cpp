#include "orvo_platform/gpu_buffer.hpp"
#include "orvo_platform/gpu_context.hpp"
#include "orvo_platform/gpu_program.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include "draw_helper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace orvo::platform {
namespace {

constexpr const char* kCoverVertex = R"(#version 450 core
void main() {
    vec2 v = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(v, 0.0, 1.0);
})";

class GpuTexture : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = create_headless_context();
        ASSERT_TRUE(made.has_value()) << made.error().message();
        context = std::move(*made);
    }
    std::unique_ptr<GpuContext> context;
};

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

int srgb_byte(double linear) {
    double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

TEST_F(GpuTexture, SizesAndLevelsOutsideTheLimitsAreRefused) {
    struct Case {
        std::uint32_t w, h, levels;
        std::optional<GpuErrorKind> error;
    };
    const Case cases[] = {
        {1, 1, 1, {}},
        {8192, 1, 14, {}},
        {0, 16, 1, GpuErrorKind::TextureSize},
        {16, 0, 1, GpuErrorKind::TextureSize},
        {8193, 1, 1, GpuErrorKind::TextureSize},
        {1, 8193, 1, GpuErrorKind::TextureSize},
        {600, 400, 10, {}},
        {600, 400, 11, GpuErrorKind::TextureLevels},
        {4, 4, 0, GpuErrorKind::TextureLevels},
    };
    for (const Case& c : cases) {
        auto texture = Texture::create(TextureFormat::Rgba8Srgb, c.w, c.h, c.levels);
        if (c.error) {
            ASSERT_FALSE(texture.has_value()) << c.w << "x" << c.h << " levels " << c.levels;
            EXPECT_EQ(texture.error().kind, *c.error);
        } else {
            ASSERT_TRUE(texture.has_value()) << texture.error().message();
            EXPECT_EQ(texture->levels(), c.levels);
        }
    }
}

TEST_F(GpuTexture, OddRowsRoundTripForEveryFormat) {
    for (TextureFormat format : {TextureFormat::Rgba8, TextureFormat::R8}) {
        auto texture = Texture::create(format, 5, 3, 2);
        ASSERT_TRUE(texture.has_value());
        EXPECT_EQ(texture->level_width(1), 2u);
        EXPECT_EQ(texture->level_height(1), 1u);
        for (std::uint32_t level : {0u, 1u}) {
            auto bytes = counting(texture->level_bytes(level));
            ASSERT_TRUE(texture->write(level, bytes));
            std::vector<std::uint8_t> back(bytes.size());
            ASSERT_TRUE(texture->read(level, back));
            EXPECT_EQ(back, bytes) << "level " << level;
        }
        std::vector<std::uint8_t> short_data(texture->level_bytes(0) - 1);
        auto refused = texture->write(0, short_data);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, GpuErrorKind::DataLength);
        EXPECT_FALSE(texture->read(0, short_data).has_value());
        EXPECT_FALSE(texture->write(2, short_data).has_value());
    }
}

TEST_F(GpuTexture, ViewsShareStorageAndShowTheirLevels) {
    auto texture = Texture::create(TextureFormat::Rgba8Srgb, 8, 4, 4);
    ASSERT_TRUE(texture.has_value());
    auto level1 = counting(4 * 2 * 4);
    ASSERT_TRUE(texture->write(1, level1));

    std::vector<std::uint8_t> back(level1.size());
    auto refused = texture->read(1, back);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GpuErrorKind::ReadbackFormat);

    auto plain = texture->view(1, 1, TextureFormat::Rgba8);
    ASSERT_TRUE(plain.has_value()) << plain.error().message();
    EXPECT_EQ(plain->width(), 4u);
    EXPECT_EQ(plain->height(), 2u);
    EXPECT_EQ(plain->levels(), 1u);
    ASSERT_TRUE(plain->read(0, back));
    EXPECT_EQ(back, level1);  // the stored sRGB bytes, undecoded

    struct Bad {
        std::uint32_t first, count;
        TextureFormat format;
    };
    for (Bad b : {Bad{4, 1, TextureFormat::Rgba8}, Bad{2, 3, TextureFormat::Rgba8}, Bad{0, 0, TextureFormat::Rgba8},
                  Bad{0, 1, TextureFormat::R8}}) {
        auto view = texture->view(b.first, b.count, b.format);
        ASSERT_FALSE(view.has_value()) << b.first << "+" << b.count;
        EXPECT_EQ(view.error().kind, GpuErrorKind::TextureView);
    }
}

// A constant linear colour drawn into an sRGB level is stored sRGB-encoded; into a plain
// texture it is stored as is. A constant blend mixes on linear colour.
TEST_F(GpuTexture, SrgbTargetsEncodeAndBlendOnLinearColour) {
    auto program = Program::create(kCoverVertex, R"(#version 450 core
layout(location = 0) out vec4 colour;
layout(std140, binding = 0) uniform Block { vec4 value; } block;
void main() { colour = block.value; })");
    ASSERT_TRUE(program.has_value()) << program.error().message();
    auto uniforms = UniformBuffer::create(16);
    ASSERT_TRUE(uniforms.has_value());
    auto set_value = [&](Vec4 v) {
        Std140Writer writer(16);
        ASSERT_TRUE(writer.vec4(v));
        ASSERT_TRUE(uniforms->write(0, writer.bytes()));
    };

    auto srgb = Texture::create(TextureFormat::Rgba8Srgb, 8, 8, 3);
    auto plain = Texture::create(TextureFormat::Rgba8, 2, 2);
    ASSERT_TRUE(srgb && plain);
    auto srgb_level2 = RenderTarget::create(*srgb, 2);
    auto plain_target = RenderTarget::create(*plain, 0);
    ASSERT_TRUE(srgb_level2 && plain_target);
    EXPECT_EQ(srgb_level2->width(), 2u);
    EXPECT_TRUE(srgb_level2->srgb());
    EXPECT_FALSE(plain_target->srgb());
    auto srgb_level2_bytes = srgb->view(2, 1, TextureFormat::Rgba8);
    ASSERT_TRUE(srgb_level2_bytes);

    auto read = [](const Texture& t) {
        std::vector<std::uint8_t> v(t.level_bytes(0));
        EXPECT_TRUE(t.read(0, v));
        return v;
    };

    set_value({0.5f, 0.25f, 0.0f, 1.0f});
    ASSERT_TRUE(test::draw(*program, *srgb_level2, &*uniforms));
    ASSERT_TRUE(test::draw(*program, *plain_target, &*uniforms));
    auto encoded = read(*srgb_level2_bytes);
    auto stored = read(*plain);
    // The driver's encoding may be 1 off the exact rounding.
    EXPECT_NEAR(encoded[0], srgb_byte(0.5), 1);
    EXPECT_NEAR(encoded[1], srgb_byte(0.25), 1);
    EXPECT_EQ(encoded[3], 255);
    EXPECT_EQ(stored[0], 128);
    EXPECT_EQ(stored[1], 64);

    // White blended at 0.25 over (0.5, 0.25, 0): mixed on linear colour, alpha taken from the
    // drawn colour.
    ASSERT_TRUE(test::draw(*program, *srgb_level2, &*uniforms, Vec4{0, 0, 0, 1}));
    set_value({1, 1, 1, 0.5f});
    ASSERT_TRUE(test::draw(*program, *srgb_level2, &*uniforms, {}, 0.25f));
    auto blended = read(*srgb_level2_bytes);
    EXPECT_NEAR(blended[0], srgb_byte(0.25 + 0.75 * 0.5), 1);
    EXPECT_NEAR(blended[1], srgb_byte(0.25 + 0.75 * 0.25), 1);
    EXPECT_NEAR(blended[2], srgb_byte(0.25), 1);
    EXPECT_EQ(blended[3], 128);
}

TEST_F(GpuTexture, CopiesNeedEqualSizes) {
    auto from = Texture::create(TextureFormat::Rgba8Srgb, 3, 2);
    auto to = Texture::create(TextureFormat::Rgba8Srgb, 3, 2);
    auto other = Texture::create(TextureFormat::Rgba8Srgb, 2, 3);
    ASSERT_TRUE(from && to && other);
    auto bytes = counting(24);
    ASSERT_TRUE(from->write(0, bytes));
    ASSERT_TRUE(copy_texture(*from, *to));
    auto view = to->view(0, 1, TextureFormat::Rgba8);
    ASSERT_TRUE(view);
    std::vector<std::uint8_t> back(24);
    ASSERT_TRUE(view->read(0, back));
    EXPECT_EQ(back, bytes);
    auto refused = copy_texture(*from, *other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GpuErrorKind::DataLength);
}

// The packing agrees with the compiler's std140 layout for vec4s, vec4 arrays and arrays of
// structs of vec4s: each member drawn back reads the value written for it.
TEST_F(GpuTexture, Std140BlockMatchesTheShaderLayout) {
    auto program = Program::create(kCoverVertex, R"(#version 450 core
layout(location = 0) out vec4 colour;
struct Pair { vec4 a; vec4 b; };
layout(std140, binding = 0) uniform Block { vec4 first; vec4 list[3]; vec4 last; Pair pairs[2]; vec4 pick; } block;
void main() {
    int i = int(block.pick.x);
    vec4 v = i == 0 ? block.first : i < 4 ? block.list[i - 1] : i == 4 ? block.last : i == 5 ? block.pairs[0].b
                                                                                 : block.pairs[1].a;
    colour = v;
})");
    ASSERT_TRUE(program.has_value()) << program.error().message();
    auto uniforms = UniformBuffer::create(10 * 16);
    auto texture = Texture::create(TextureFormat::Rgba8, 1, 1);
    ASSERT_TRUE(uniforms && texture);
    auto target = RenderTarget::create(*texture, 0);
    ASSERT_TRUE(target);

    // Member index -> the vec4 slot it occupies.
    const int slot_of[] = {0, 1, 2, 3, 4, 6, 7};
    for (int pick = 0; pick < 7; ++pick) {
        Std140Writer writer(10 * 16);
        for (int slot = 0; slot < 9; ++slot) {
            float v = slot == slot_of[pick] ? 1.0f : 0.0f;
            ASSERT_TRUE(writer.vec4({v, 0.5f * v, 0.25f * v, 1.0f}));
        }
        ASSERT_TRUE(writer.vec4({static_cast<float>(pick), 0, 0, 0}));
        EXPECT_FALSE(writer.vec4({0, 0, 0, 0})) << "the writer stops at the block's end";
        ASSERT_TRUE(uniforms->write(0, writer.bytes()));
        ASSERT_TRUE(test::draw(*program, *target, &*uniforms));
        std::vector<std::uint8_t> px(4);
        ASSERT_TRUE(texture->read(0, px));
        EXPECT_EQ(px[0], 255) << "member " << pick;
        EXPECT_EQ(px[1], 128) << "member " << pick;
        EXPECT_EQ(px[2], 64) << "member " << pick;
    }
}

TEST_F(GpuTexture, BufferSizesAndWriteRanges) {
    EXPECT_EQ(UniformBuffer::create(0).error().kind, GpuErrorKind::BufferSize);
    EXPECT_EQ(UniformBuffer::create((256ull << 20) + 1).error().kind, GpuErrorKind::BufferSize);
    auto buffer = UniformBuffer::create(64);
    ASSERT_TRUE(buffer.has_value());
    std::vector<std::byte> bytes(32);
    EXPECT_TRUE(buffer->write(32, bytes).has_value());
    EXPECT_EQ(buffer->write(33, bytes).error().kind, GpuErrorKind::DataLength);
    EXPECT_EQ(buffer->write(65, {}).error().kind, GpuErrorKind::DataLength);
}

}  // namespace
}  // namespace orvo::platform
