#pragma once
// Per-instance vertex data and the instanced draws of small quads over a render target, blended
// with straight alpha. Every call needs the owning context current.

#include "orvo_platform/gl_handle.hpp"
#include "orvo_platform/gpu_error.hpp"
#include "orvo_platform/gpu_program.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace orvo::platform {

// One float attribute of the instance record: its shader location, component count and offset.
struct InstanceAttribute {
    unsigned location = 0;
    int components = 4;
    std::uint32_t offset = 0;
};

// A vertex buffer of fixed size read once per instance, with the vertex array that describes it.
class InstanceBuffer {
public:
    // `size` bytes (1..the fixed buffer limit) of records `stride` bytes apart.
    static std::expected<InstanceBuffer, GpuError> create(std::uint64_t size, std::uint32_t stride,
                                                          std::span<const InstanceAttribute> attributes);

    // Writes `bytes` at offset 0; they must fit the buffer.
    std::expected<void, GpuError> write(std::span<const std::byte> bytes);

    std::uint64_t size() const { return size_; }
    unsigned vertex_array() const { return vertex_array_.get(); }

private:
    InstanceBuffer(GlHandle buffer, GlHandle vertex_array, std::uint64_t size)
        : buffer_(std::move(buffer)), vertex_array_(std::move(vertex_array)), size_(size) {}
    GlHandle buffer_;
    GlHandle vertex_array_;
    std::uint64_t size_ = 0;
};

struct InstanceDraw {
    const Program* program = nullptr;
    const RenderTarget* target = nullptr;
    const InstanceBuffer* instances = nullptr;
    const Texture* texture = nullptr;  // on unit 0
    const Sampler* sampler = nullptr;
    std::uint32_t instance = 0;        // the record this draw reads
    std::uint32_t vertices = 6;
    // Only the pixels of this rectangle are drawn (x, y, width, height in target pixels, rows
    // counted as the fragment position counts them).
    std::optional<std::array<std::uint32_t, 4>> scissor;
};

// Draws vertices 0..vertices-1 of one instance over the target's contents with
// colour = src x src alpha + dst x (1 - src alpha), alpha = src + dst x (1 - src alpha)
// (on linear colour for sRGB targets).
std::expected<void, GpuError> draw_instance(const InstanceDraw& draw);

}  // namespace orvo::platform
