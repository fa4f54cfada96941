#include "orvo_render/blur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvo::render {

using platform::GpuError;

std::uint32_t screen_mip_levels(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 0;
    std::uint32_t floor_log2 = static_cast<std::uint32_t>(std::bit_width(std::max(width, height))) - 1;
    return std::min(floor_log2, 9u) + 1;
}

float blur_level(std::uint32_t width, std::uint32_t height, float strength, std::uint32_t levels) {
    float side = static_cast<float>(std::min(width, height));
    float level = std::log2(side * 0.03f * strength / 100.0f + 2.0f);
    float last = levels == 0 ? 0.0f : static_cast<float>(levels - 1);
    return std::min(level, last);
}

std::uint32_t blur_levels_needed(std::span<const ScreenMask> masks) {
    std::uint32_t deepest = 0;
    for (const ScreenMask& mask : masks) {
        if (mask.color[3] != kMaskBlur) continue;
        float level = std::ceil(mask.color[0]);
        // Levels never exceed the screen's ten; anything else (negative, NaN) asks for none.
        if (level > 0.0f && level <= 16.0f) deepest = std::max(deepest, static_cast<std::uint32_t>(level));
    }
    return deepest;
}

std::expected<BlurPyramid, GpuError> BlurPyramid::create(const CompositeShader& shader,
                                                         const platform::Texture& screen,
                                                         const platform::Sampler& sampler,
                                                         const platform::UniformBuffer& frame) {
    std::vector<Step> steps;
    for (std::uint32_t level = 1; level < screen.levels(); ++level) {
        auto input = screen.view(level - 1, 1, screen.format());
        if (!input) return std::unexpected(input.error());
        auto target = platform::RenderTarget::create(screen, level);
        if (!target) return std::unexpected(target.error());
        steps.push_back(Step{std::move(*input), std::move(*target)});
    }
    return BlurPyramid(shader, sampler, frame, std::move(steps));
}

std::expected<void, GpuError> BlurPyramid::prepare(std::uint32_t levels) const {
    std::uint32_t count = std::min<std::uint32_t>(levels, rebuildable_levels());
    for (std::uint32_t i = 0; i < count; ++i) {
        const Step& step = steps_[i];
        const platform::TextureUnit unit{0, &step.input};
        platform::TriangleDraw draw;
        draw.program = &shader_->downsample();
        draw.target = &step.target;
        draw.textures = std::span(&unit, 1);
        draw.sampler = sampler_;
        draw.uniforms = frame_;
        draw.clear = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        if (auto e = platform::draw_triangle(draw); !e) return e;
    }
    return {};
}

}  // namespace orvo::render
