#pragma once
// A headless context with the composite program, a screen texture with its mip chain, the
// output texture and 1 x 1 layer textures: what one test composite needs.

#include "orvo_render/blur.hpp"
#include "orvo_render/composite_shader.hpp"

#include <orvo_platform/gpu_context.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvo::render::test {

struct GpuScene {
    std::unique_ptr<platform::GpuContext> context;
    std::optional<CompositeShader> shader;
    std::optional<platform::Sampler> sampler;
    std::optional<platform::UniformBuffer> uniforms;
    std::optional<platform::Texture> screen, output, output_bytes;
    std::optional<platform::RenderTarget> target;
    std::optional<BlurPyramid> blur;
    std::vector<platform::Texture> layers;  // wallpaper, webcam, person mask, camera background, ink
    int sw = 0, sh = 0, cw = 0, ch = 0;

    // Builds everything; a failure is a test failure (check with HasFatalFailure).
    void build(int screen_w, int screen_h, int canvas_w, int canvas_h);
    void upload_screen(std::span<const std::uint8_t> rgba);
    // Replaces layer `index` (0 wallpaper, 1 webcam, 2 person mask, 3 camera background, 4 ink).
    void set_layer(std::size_t index, platform::TextureFormat format, int w, int h, std::span<const std::uint8_t> bytes);
    // Writes the frame, rebuilds `blur_levels` pyramid levels, composites.
    void composite(const Frame& frame, std::uint32_t blur_levels = 0);
    // The same through the program built for the parts the frame uses (as the compositor draws).
    void composite_parts(const Frame& frame, std::optional<CanvasArea> within = std::nullopt);
    std::vector<std::uint8_t> read_output();
};

// The frame of a plain composite: gradient backdrop, the screen centred at `percent` of the
// canvas without zoom or crop, no cursor, no click, no overlay, no masks.
Frame plain_frame(int sw, int sh, int cw, int ch, double percent);

// A test screen: smooth ramps with a checker on blue.
std::vector<std::uint8_t> pattern_screen(int w, int h);

}  // namespace orvo::render::test
