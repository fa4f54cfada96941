#pragma once
// One call for the test draws that bind no textures.

#include "orvo_platform/gpu_program.hpp"

namespace orvo::platform::test {

inline std::expected<void, GpuError> draw(const Program& program, const RenderTarget& target,
                                          const UniformBuffer* uniforms = nullptr, std::optional<Vec4> clear = {},
                                          std::optional<float> blend = {}) {
    TriangleDraw d;
    d.program = &program;
    d.target = &target;
    d.uniforms = uniforms;
    d.clear = clear;
    d.constant_blend = blend;
    return draw_triangle(d);
}

}  // namespace orvo::platform::test
