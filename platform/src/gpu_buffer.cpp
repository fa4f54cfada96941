#include "orvo_platform/gpu_buffer.hpp"

#include "gl_setup.hpp"
#include "orvo_platform/gpu_context.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace orvo::platform {

namespace {
void delete_buffer(unsigned name) { glDeleteBuffers(1, &name); }
}  // namespace

std::expected<UniformBuffer, GpuError> UniformBuffer::create(std::uint64_t size) {
    if (size == 0 || size > kDeviceLimits.max_buffer_size)
        return std::unexpected(GpuError{GpuErrorKind::BufferSize, fmt::format("{} bytes", size)});
    GLuint name = 0;
    glCreateBuffers(1, &name);
    std::vector<std::byte> zero(size);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), zero.data(), GL_DYNAMIC_STORAGE_BIT);
    UniformBuffer buffer(GlHandle(name, delete_buffer), size);
    if (auto e = detail::take_gl_error("uniform buffer"); !e) return std::unexpected(e.error());
    return buffer;
}

std::expected<void, GpuError> UniformBuffer::write(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset)
        return std::unexpected(GpuError{GpuErrorKind::DataLength,
                                        fmt::format("{} bytes at {} in a buffer of {}", bytes.size(), offset, size_)});
    if (bytes.empty()) return {};
    glNamedBufferSubData(name(), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return detail::take_gl_error("uniform write");
}

bool Std140Writer::vec4(const Vec4& value) {
    if (bytes_.size() - offset_ < sizeof(value)) return false;
    std::memcpy(bytes_.data() + offset_, value.data(), sizeof(value));
    offset_ += sizeof(value);
    return true;
}

}  // namespace orvo::platform
