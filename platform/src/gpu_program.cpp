#include "orvo_platform/gpu_program.hpp"

#include "gl_setup.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <string>
#include <utility>

namespace orvo::platform {

namespace {

// A program still in use is only flagged by glDeleteProgram and goes once another is
// used; a later glUseProgram of its name (a saved binding put back, as the interface's
// renderer does) then fails with an error that the next GL check reads as its own.
void delete_program(unsigned name) {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (current == static_cast<GLint>(name)) glUseProgram(0);
    glDeleteProgram(name);
}
void delete_vertex_array(unsigned name) { glDeleteVertexArrays(1, &name); }
void delete_sampler(unsigned name) { glDeleteSamplers(1, &name); }

// The info log of a shader or program, through its pair of query calls.
std::string info_log(GLuint name, void (*get_iv)(GLuint, GLenum, GLint*),
                     void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    get_iv(name, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) get_log(name, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

std::expected<GLuint, GpuError> compile(GLenum stage, std::string_view source) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.data();
    auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = info_log(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        return std::unexpected(
            GpuError{GpuErrorKind::ShaderCompile, fmt::format("{} stage: {}", stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log)});
    }
    return shader;
}

}  // namespace

std::expected<Program, GpuError> Program::create(std::string_view vertex_source, std::string_view fragment_source) {
    auto vertex = compile(GL_VERTEX_SHADER, vertex_source);
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!fragment) {
        glDeleteShader(*vertex);
        return std::unexpected(fragment.error());
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    glLinkProgram(program);
    glDetachShader(program, *vertex);
    glDetachShader(program, *fragment);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = info_log(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        return std::unexpected(GpuError{GpuErrorKind::ProgramLink, log});
    }
    GLuint vertex_array = 0;
    glCreateVertexArrays(1, &vertex_array);
    Program result(GlHandle(program, delete_program), GlHandle(vertex_array, delete_vertex_array));
    if (auto e = detail::take_gl_error("program"); !e) return std::unexpected(e.error());
    return result;
}

std::expected<Sampler, GpuError> Sampler::linear_clamp() {
    GLuint name = 0;
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, 32.0f);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, 1.0f);
    Sampler sampler(GlHandle(name, delete_sampler));
    if (auto e = detail::take_gl_error("sampler"); !e) return std::unexpected(e.error());
    return sampler;
}

void detail::bind_render_target(const RenderTarget& target) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
    if (target.srgb())
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void detail::scissor_to(const std::optional<std::array<std::uint32_t, 4>>& rectangle) {
    if (!rectangle) return;
    const auto& r = *rectangle;
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(r[0]), static_cast<GLint>(r[1]), static_cast<GLsizei>(r[2]), static_cast<GLsizei>(r[3]));
}

std::expected<void, GpuError> draw_triangle(const TriangleDraw& draw) {
    if (draw.program == nullptr || draw.target == nullptr)
        return std::unexpected(GpuError{GpuErrorKind::MissingInput, {}});
    const RenderTarget& target = *draw.target;
    detail::bind_render_target(target);
    if (draw.clear) {
        const Vec4& c = *draw.clear;
        glClearNamedFramebufferfv(target.framebuffer(), GL_COLOR, 0, c.data());
    }
    for (const TextureUnit& unit : draw.textures) {
        glBindTextureUnit(unit.unit, unit.texture != nullptr ? unit.texture->name() : 0);
        glBindSampler(unit.unit, draw.sampler != nullptr ? draw.sampler->name() : 0);
    }
    if (draw.uniforms != nullptr) glBindBufferBase(GL_UNIFORM_BUFFER, 0, draw.uniforms->name());
    if (draw.constant_blend) {
        float c = *draw.constant_blend;
        glEnable(GL_BLEND);
        glBlendColor(c, c, c, c);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    } else {
        glDisable(GL_BLEND);
    }
    detail::scissor_to(draw.scissor);
    glUseProgram(draw.program->name());
    glBindVertexArray(draw.program->vertex_array());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    return detail::take_gl_error("draw");
}

}  // namespace orvo::platform
