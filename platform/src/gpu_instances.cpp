#include "orvo_platform/gpu_instances.hpp"

#include "gl_setup.hpp"
#include "orvo_platform/gpu_context.hpp"

#include <epoxy/gl.h>

#include <utility>

namespace orvo::platform {

namespace {
void delete_instance_buffer(unsigned name) { glDeleteBuffers(1, &name); }
void delete_instance_vertex_array(unsigned name) { glDeleteVertexArrays(1, &name); }
}  // namespace

std::expected<InstanceBuffer, GpuError> InstanceBuffer::create(std::uint64_t size, std::uint32_t stride,
                                                               std::span<const InstanceAttribute> attributes) {
    if (size == 0 || size > kDeviceLimits.max_buffer_size || stride == 0)
        return std::unexpected(GpuError{GpuErrorKind::BufferSize, {}});
    GLuint buffer = 0, vertex_array = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &vertex_array);
    glVertexArrayVertexBuffer(vertex_array, 0, buffer, 0, static_cast<GLsizei>(stride));
    glVertexArrayBindingDivisor(vertex_array, 0, 1);
    for (const InstanceAttribute& a : attributes) {
        glEnableVertexArrayAttrib(vertex_array, a.location);
        glVertexArrayAttribFormat(vertex_array, a.location, a.components, GL_FLOAT, GL_FALSE, a.offset);
        glVertexArrayAttribBinding(vertex_array, a.location, 0);
    }
    InstanceBuffer out(GlHandle(buffer, delete_instance_buffer), GlHandle(vertex_array, delete_instance_vertex_array), size);
    if (auto e = detail::take_gl_error("instance buffer"); !e) return std::unexpected(e.error());
    return out;
}

std::expected<void, GpuError> InstanceBuffer::write(std::span<const std::byte> bytes) {
    if (bytes.size() > size_) return std::unexpected(GpuError{GpuErrorKind::DataLength, "instance records"});
    if (bytes.empty()) return {};
    glNamedBufferSubData(buffer_.get(), 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return detail::take_gl_error("instance write");
}

std::expected<void, GpuError> draw_instance(const InstanceDraw& draw) {
    if (draw.program == nullptr || draw.target == nullptr || draw.instances == nullptr || draw.texture == nullptr)
        return std::unexpected(GpuError{GpuErrorKind::MissingInput, "instanced draw"});
    detail::bind_render_target(*draw.target);
    glBindTextureUnit(0, draw.texture->name());
    glBindSampler(0, draw.sampler != nullptr ? draw.sampler->name() : 0);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    detail::scissor_to(draw.scissor);
    glUseProgram(draw.program->name());
    glBindVertexArray(draw.instances->vertex_array());
    glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, static_cast<GLsizei>(draw.vertices), 1, draw.instance);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    return detail::take_gl_error("instanced draw");
}

}  // namespace orvo::platform
