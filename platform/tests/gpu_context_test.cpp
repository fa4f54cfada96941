#include "orvo_platform/gpu_context.hpp"
#include "orvo_platform/gpu_fence.hpp"
#include "orvo_platform/gpu_program.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include "draw_helper.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orvo::platform {
namespace {

TEST(GpuContext, HeadlessContextNamesItsAdapterAndFixedLimits) {
    auto context = create_headless_context();
    ASSERT_TRUE(context.has_value()) << context.error().message();
    const std::string& adapter = (*context)->adapter();
    EXPECT_NE(adapter.find(" (OpenGL 4."), std::string::npos) << adapter;
    EXPECT_EQ((*context)->limits().max_texture_dimension_2d, 8192u);
    EXPECT_EQ((*context)->limits().max_buffer_size, 256ull << 20);
}

TEST(GpuContext, VersionTheDriverCannotMakeIsAnErrorNeverASuccess) {
    auto context = create_headless_context(GlVersion{9, 9});
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().kind, GpuErrorKind::ContextCreate);
    EXPECT_EQ(context.error().message().rfind("OpenGL context could not be created: EGL error 0x", 0), 0u)
        << context.error().message();
    EXPECT_NE(context.error().message().find("OpenGL 9.9 core requested"), std::string::npos);
    // A failed attempt leaves the display usable for the next context.
    auto good = create_headless_context();
    ASSERT_TRUE(good.has_value()) << good.error().message();
}

TEST(GpuContext, TwoContextsLiveAndDieIndependently) {
    auto first = create_headless_context();
    auto second = create_headless_context();
    ASSERT_TRUE(first && second);
    first->reset();
    ASSERT_TRUE((*second)->make_current().has_value());
    auto texture = Texture::create(TextureFormat::Rgba8, 2, 2);
    ASSERT_TRUE(texture.has_value()) << texture.error().message();
    std::vector<std::uint8_t> bytes(16, 7), back(16);
    ASSERT_TRUE(texture->write(0, bytes));
    ASSERT_TRUE(texture->read(0, back));
    EXPECT_EQ(back, bytes);
}

TEST(GpuContext, AdoptingNeedsACurrentContext) {
    auto headless = create_headless_context();
    ASSERT_TRUE(headless.has_value());
    auto adopted = adopt_current_context("Editor GPU");
    ASSERT_TRUE(adopted.has_value()) << adopted.error().message();
    EXPECT_EQ((*adopted)->adapter(), "Editor GPU");
    EXPECT_TRUE((*adopted)->make_current().has_value());

    // Another context made current: the adopted one is no longer current.
    auto other = create_headless_context();
    ASSERT_TRUE(other.has_value());
    auto stale = (*adopted)->make_current();
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().kind, GpuErrorKind::NoCurrentContext);
    ASSERT_TRUE((*headless)->make_current().has_value());
    EXPECT_TRUE((*adopted)->make_current().has_value());

    // A thread with no current context gets the error.
    std::optional<GpuErrorKind> kind;
    std::thread([&] {
        auto none = adopt_current_context("Editor GPU");
        if (!none) kind = none.error().kind;
    }).join();
    EXPECT_EQ(kind, GpuErrorKind::NoCurrentContext);
}

// A shared context, made current on a worker thread, writes a texture the first context made,
// in bands of rows; a fence hands it back, and the first context reads what the worker wrote.
// A fence of the first context holds the worker's write back until it is done. An adopted
// context makes no shared one.
TEST(GpuContext, ASharedContextOnAWorkerWritesTexturesHandedOverWithFences) {
    auto context = create_headless_context();
    ASSERT_TRUE(context.has_value());
    auto texture = Texture::create(TextureFormat::Rgba8, 3, 5);
    ASSERT_TRUE(texture.has_value());
    ASSERT_TRUE(texture->write(0, std::vector<std::uint8_t>(60, 1)));
    auto before = GpuFence::insert();
    ASSERT_TRUE(before.has_value());
    auto shared = (*context)->create_shared();
    ASSERT_TRUE(shared.has_value()) << shared.error().message();

    std::vector<std::uint8_t> bytes(60);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::optional<GpuFence> written;
    std::string failure;
    std::thread([&] {
        std::unique_ptr<GpuContext> worker = std::move(*shared);
        if (auto ok = worker->make_current(); !ok) {
            failure = ok.error().message();
            return;
        }
        if (worker->adapter() != (*context)->adapter()) failure = "adapter " + worker->adapter();
        if (!before->wait()) failure = "fence wait";
        // Rows 0-1 and 2-4, then a band past the last row and one of the wrong length.
        const std::span<const std::uint8_t> all(bytes);
        if (!texture->write_rows(0, 0, 2, all.first(24)) || !texture->write_rows(0, 2, 3, all.subspan(24)))
            failure = "write";
        if (texture->write_rows(0, 4, 2, all.first(24)).error().kind != GpuErrorKind::TextureView) failure = "range";
        if (texture->write_rows(0, 1, 2, all.first(23)).error().kind != GpuErrorKind::DataLength) failure = "length";
        auto fence = GpuFence::insert();
        if (!fence) failure = "fence";
        else written.emplace(std::move(*fence));
    }).join();
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(written.has_value());
    written->gpu_wait();
    ASSERT_TRUE(written->wait().has_value());
    std::vector<std::uint8_t> back(60);
    ASSERT_TRUE(texture->read(0, back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(GpuFence().wait().has_value());

    auto adopted = adopt_current_context("Editor GPU");
    ASSERT_TRUE(adopted.has_value());
    auto none = (*adopted)->create_shared();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, GpuErrorKind::ContextCreate);
}

// An area written from the whole level's bytes changes those texels only; an area past the
// level's edge and bytes of another length than the level's are refused.
TEST(GpuContext, AnAreaWrittenFromTheWholeLevelChangesOnlyItsTexels) {
    auto context = create_headless_context();
    ASSERT_TRUE(context.has_value());
    auto texture = Texture::create(TextureFormat::Rgba8, 5, 4);
    ASSERT_TRUE(texture.has_value());
    const std::vector<std::uint8_t> old(80, 9);
    ASSERT_TRUE(texture->write(0, old));
    std::vector<std::uint8_t> level(80);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint8_t>(i * 5 + 1);
    ASSERT_TRUE(texture->write_area(0, 1, 2, 3, 2, level));
    ASSERT_TRUE(texture->write_area(0, 4, 0, 0, 4, level));  // nothing to write
    std::vector<std::uint8_t> back(80);
    ASSERT_TRUE(texture->read(0, back));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2;
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t i = (std::size_t{y} * 5 + x) * 4 + c;
                EXPECT_EQ(back[i], inside ? level[i] : old[i]) << x << "," << y;
            }
        }
    EXPECT_EQ(texture->write_area(0, 3, 0, 3, 1, level).error().kind, GpuErrorKind::TextureView);
    EXPECT_EQ(texture->write_area(0, 0, 3, 1, 2, level).error().kind, GpuErrorKind::TextureView);
    EXPECT_EQ(texture->write_area(1, 0, 0, 1, 1, level).error().kind, GpuErrorKind::TextureView);
    EXPECT_EQ(texture->write_area(0, 0, 0, 1, 1, std::span(level).first(76)).error().kind, GpuErrorKind::DataLength);
}

TEST(GpuContext, FullMipChain) {
    struct Case {
        std::uint32_t w, h, levels;
    };
    for (Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{600, 400, 10}, Case{1920, 1080, 11}, Case{1, 8192, 14},
                   Case{0, 1080, 0}, Case{1366, 0, 0}})
        EXPECT_EQ(full_mip_chain(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

// Row 0 of every read-back is the top of the picture, gl_FragCoord counts from the top left,
// and clip-space y = +1 is the top edge: the set-up every context gets.
TEST(GpuContext, TopLeftOriginForFragmentsClipSpaceAndRows) {
    auto context = create_headless_context();
    ASSERT_TRUE(context.has_value());
    auto target_texture = Texture::create(TextureFormat::Rgba8, 4, 4);
    ASSERT_TRUE(target_texture);
    auto target = RenderTarget::create(*target_texture, 0);
    ASSERT_TRUE(target);

    // Vertices cover only clip-space y in 0..1 (the upper half in this convention).
    auto program = Program::create(R"(#version 450 core
void main() {
    vec2 v = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 2.0 : 0.0);
    gl_Position = vec4(v, 0.0, 1.0);
})",
                                   R"(#version 450 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(gl_FragCoord.x / 4.0, gl_FragCoord.y / 4.0, 1.0, 1.0); })");
    ASSERT_TRUE(program) << program.error().message();
    ASSERT_TRUE(test::draw(*program, *target, nullptr, Vec4{0, 0, 0, 0}));
    std::vector<std::uint8_t> rows(4 * 4 * 4);
    ASSERT_TRUE(target_texture->read(0, rows));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* px = &rows[static_cast<std::size_t>((y * 4 + x) * 4)];
            if (y < 2) {
                EXPECT_EQ(px[0], static_cast<int>((x + 0.5) / 4 * 255 + 0.5)) << x << "," << y;
                EXPECT_EQ(px[1], static_cast<int>((y + 0.5) / 4 * 255 + 0.5)) << x << "," << y;
                EXPECT_EQ(px[2], 255);
            } else {
                EXPECT_EQ(px[2], 0) << "row " << y << " lies below the triangle";
            }
        }
}

TEST(GpuContext, ShaderErrorsCarryTheCompilerLog) {
    auto context = create_headless_context();
    ASSERT_TRUE(context.has_value());
    auto program = Program::create("#version 450 core\nvoid main() { gl_Position = vec4(0); }",
                                   "#version 450 core\nvoid main() { undefined_name = 1; }");
    ASSERT_FALSE(program.has_value());
    EXPECT_EQ(program.error().kind, GpuErrorKind::ShaderCompile);
    EXPECT_NE(program.error().message().find("undefined_name"), std::string::npos) << program.error().message();
}

}  // namespace
}  // namespace orvo::platform
