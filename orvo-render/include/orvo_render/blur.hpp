#pragma once
// The blur pyramid: refills the screen texture's mip levels from level 0, one level from the
// one above it, so blur masks can sample a pre-filtered level. Its first step repeats the
// crop's edge and paints covered texels with their cover colour, so no level shows them.

#include "orvo_render/composite_shader.hpp"

#include <orvo_platform/gpu_texture.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace orvo::render {

// Mip levels of the screen texture: min(floor(log2(max(w, h))), 9) + 1, so at most 10
// (0 for an empty size).
std::uint32_t screen_mip_levels(std::uint32_t width, std::uint32_t height);

// The level a blur mask of `strength` (0..100) samples:
// min(log2(min(w, h) x 0.03 x strength / 100 + 2), levels - 1).
float blur_level(std::uint32_t width, std::uint32_t height, float strength, std::uint32_t levels);

// The deepest level the blur masks among `masks` need: the largest ceil(level), 0 without any.
std::uint32_t blur_levels_needed(std::span<const ScreenMask> masks);

class BlurPyramid {
public:
    // The pass pairs (a one-level view of L - 1, a target on L) for every level L >= 1 of
    // `screen`. The shader, screen texture, sampler and uniform buffer must outlive the pyramid.
    static std::expected<BlurPyramid, platform::GpuError> create(const CompositeShader& shader,
                                                                 const platform::Texture& screen,
                                                                 const platform::Sampler& sampler,
                                                                 const platform::UniformBuffer& frame);

    // Rebuilds levels 1..min(levels, last level) in order; 0 rebuilds nothing.
    std::expected<void, platform::GpuError> prepare(std::uint32_t levels) const;

    // How many levels a prepare can rebuild (the screen's levels minus one).
    std::uint32_t rebuildable_levels() const { return static_cast<std::uint32_t>(steps_.size()); }

private:
    struct Step {
        platform::Texture input;  // level L - 1 only
        platform::RenderTarget target;  // level L
    };
    BlurPyramid(const CompositeShader& shader, const platform::Sampler& sampler, const platform::UniformBuffer& frame,
                std::vector<Step> steps)
        : shader_(&shader), sampler_(&sampler), frame_(&frame), steps_(std::move(steps)) {}
    const CompositeShader* shader_;
    const platform::Sampler* sampler_;
    const platform::UniformBuffer* frame_;
    std::vector<Step> steps_;
};

}  // namespace orvo::render
