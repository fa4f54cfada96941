#include "orvo_render/dissolve.hpp"

#include "composite_glsl.hpp"

namespace orvo::render {

using platform::GpuError;

std::expected<Dissolve, GpuError> Dissolve::create(const platform::Texture& output) {
    auto peer = platform::Texture::create(platform::TextureFormat::Rgba8Srgb, output.width(), output.height());
    if (!peer) return std::unexpected(peer.error());
    auto program = platform::Program::create(glsl::full_target_vertex(), glsl::dissolve_fragment());
    if (!program) return std::unexpected(program.error());
    return Dissolve(std::move(*peer), std::move(*program));
}

std::expected<void, GpuError> Dissolve::capture(const platform::Texture& output) {
    return platform::copy_texture(output, peer_);
}

std::expected<void, GpuError> Dissolve::blend(const platform::RenderTarget& output, float amount) const {
    const platform::TextureUnit unit{0, &peer_};
    platform::TriangleDraw draw;
    draw.program = &program_;
    draw.target = &output;
    draw.textures = std::span(&unit, 1);
    draw.constant_blend = amount;
    return platform::draw_triangle(draw);
}

}  // namespace orvo::render
