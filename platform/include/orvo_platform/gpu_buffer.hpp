#pragma once
// Uniform buffers and the std140 packing of uniform blocks made of 4-component float vectors.

#include "orvo_platform/gl_handle.hpp"
#include "orvo_platform/gpu_error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace orvo::platform {

using Vec4 = std::array<float, 4>;

class UniformBuffer {
public:
    // A buffer of `size` bytes (1..the fixed buffer limit), zero-filled.
    static std::expected<UniformBuffer, GpuError> create(std::uint64_t size);

    // Writes `bytes` at `offset`; the range must lie inside the buffer.
    std::expected<void, GpuError> write(std::uint64_t offset, std::span<const std::byte> bytes);

    unsigned name() const { return name_.get(); }
    std::uint64_t size() const { return size_; }

private:
    UniformBuffer(GlHandle name, std::uint64_t size) : name_(std::move(name)), size_(size) {}
    GlHandle name_;
    std::uint64_t size_ = 0;
};

// Lays out a std140 block whose members are vec4s, arrays of vec4 and arrays of structs of
// vec4s: under std140 each such member starts on 16 bytes and has no padding inside, so the
// block is the vectors one after another. The bytes are the host's float representation
// (IEEE 754 little-endian on every machine this builds for).
class Std140Writer {
public:
    explicit Std140Writer(std::size_t size) : bytes_(size) {}

    // Writes a vec4 at the cursor and moves on 16 bytes; writing past the end is refused.
    bool vec4(const Vec4& value);
    std::size_t offset() const { return offset_; }
    std::span<const std::byte> bytes() const { return bytes_; }

private:
    std::vector<std::byte> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace orvo::platform
