#include "orvo_render/composite_shader.hpp"

#include "composite_glsl.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::render {

using platform::GpuError;
using platform::GpuErrorKind;

std::size_t mask_count(const Frame& frame) {
    float n = frame.effects[0];
    if (!(n > 0.0f)) return 0;  // also NaN
    if (n >= static_cast<float>(kMaxMasks)) return kMaxMasks;
    return static_cast<std::size_t>(n);
}

std::array<std::byte, kFrameBytes> frame_bytes(const Frame& frame) {
    platform::Std140Writer writer(kFrameBytes);
    for (const Vec4* v : {&frame.canvas, &frame.camera, &frame.pointer, &frame.background, &frame.click,
                          &frame.overlay, &frame.layout_params})
        writer.vec4(*v);
    for (const Vec4& ripple : frame.ripples) writer.vec4(ripple);
    for (const Vec4* v :
         {&frame.effects, &frame.crop_span, &frame.blur_info, &frame.gradient_glow, &frame.gradient_end})
        writer.vec4(*v);
    for (const ScreenMask& mask : frame.masks) {
        writer.vec4(mask.bounds);
        writer.vec4(mask.color);
    }
    std::array<std::byte, kFrameBytes> out{};
    std::memcpy(out.data(), writer.bytes().data(), kFrameBytes);
    return out;
}

std::expected<void, GpuError> write_frame(platform::UniformBuffer& buffer, const Frame& frame) {
    auto bytes = frame_bytes(frame);
    std::span<const std::byte> all(bytes);
    if (auto e = buffer.write(0, all.first(kFrameHeaderBytes)); !e) return e;
    std::size_t masks = mask_count(frame);
    if (masks == 0) return {};
    return buffer.write(kFrameHeaderBytes, all.subspan(kFrameHeaderBytes, masks * kMaskBytes));
}

std::expected<CompositeShader, GpuError> CompositeShader::create() {
    auto composite = platform::Program::create(glsl::full_target_vertex(), glsl::composite_fragment());
    if (!composite) return std::unexpected(composite.error());
    auto downsample = platform::Program::create(glsl::full_target_vertex(), glsl::downsample_fragment());
    if (!downsample) return std::unexpected(downsample.error());
    return CompositeShader(std::move(*composite), std::move(*downsample));
}

std::expected<void, GpuError> CompositeShader::draw(const platform::RenderTarget& output,
                                                    const CompositeInputs& inputs, const platform::Sampler& sampler,
                                                    const platform::UniformBuffer& frame) const {
    const platform::TextureUnit units[] = {
        {0, inputs.screen},      {1, inputs.wallpaper},         {2, inputs.webcam},
        {3, inputs.person_mask}, {4, inputs.camera_background}, {5, inputs.ink},
    };
    if (std::any_of(std::begin(units), std::end(units), [](const auto& u) { return u.texture == nullptr; }))
        return std::unexpected(GpuError{GpuErrorKind::MissingInput, "composite textures"});
    platform::TriangleDraw draw;
    draw.program = &composite_;
    draw.target = &output;
    draw.textures = units;
    draw.sampler = &sampler;
    draw.uniforms = &frame;
    draw.clear = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    return platform::draw_triangle(draw);
}

}  // namespace orvo::render
