#pragma once
// Shader programs, the shared sampler, and the one draw the compositor's passes make: a single
// triangle covering a render target.

#include "orvo_platform/gpu_buffer.hpp"
#include "orvo_platform/gpu_error.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace orvo::platform {

// A linked vertex + fragment program (GLSL 450) with the empty vertex array its draws need.
class Program {
public:
    static std::expected<Program, GpuError> create(std::string_view vertex_source, std::string_view fragment_source);

    unsigned name() const { return name_.get(); }
    unsigned vertex_array() const { return vertex_array_.get(); }

private:
    Program(GlHandle name, GlHandle vertex_array) : name_(std::move(name)), vertex_array_(std::move(vertex_array)) {}
    GlHandle name_;
    GlHandle vertex_array_;
};

// Linear magnification, minification and mip filtering, clamp to edge on every axis, levels of
// detail 0..32, no comparison, anisotropy 1.
class Sampler {
public:
    static std::expected<Sampler, GpuError> linear_clamp();

    unsigned name() const { return name_.get(); }

private:
    explicit Sampler(GlHandle name) : name_(std::move(name)) {}
    GlHandle name_;
};

struct TextureUnit {
    unsigned unit = 0;  // the binding = N of the sampler in the shader
    const Texture* texture = nullptr;
};

struct TriangleDraw {
    const Program* program = nullptr;
    const RenderTarget* target = nullptr;
    std::span<const TextureUnit> textures;
    const Sampler* sampler = nullptr;         // bound on every listed unit
    const UniformBuffer* uniforms = nullptr;  // bound at uniform block binding 0 when given
    std::optional<Vec4> clear;                // cleared first when set, else the contents are kept
    // Mixes the output with what the target holds: colour = out x c + target x (1 - c),
    // alpha = out alpha; on linear colour for sRGB targets.
    std::optional<float> constant_blend;
    // Only the pixels of this rectangle are drawn (x, y, width, height in target pixels, rows
    // counted as the fragment position counts them); the clear ignores it.
    std::optional<std::array<std::uint32_t, 4>> scissor;
};

// Draws vertices 0, 1, 2 of the program into the whole target.
std::expected<void, GpuError> draw_triangle(const TriangleDraw& draw);

}  // namespace orvo::platform
