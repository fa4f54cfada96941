#include "orvo_platform/gpu_texture.hpp"

#include "gl_setup.hpp"
#include "orvo_platform/gpu_context.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <utility>

namespace orvo::platform {

namespace {

GLenum internal_format(TextureFormat format) {
    switch (format) {
    case TextureFormat::Rgba8Srgb: return GL_SRGB8_ALPHA8;
    case TextureFormat::Rgba8: return GL_RGBA8;
    case TextureFormat::R8: return GL_R8;
    }
    return GL_RGBA8;
}

GLenum pixel_format(TextureFormat format) { return format == TextureFormat::R8 ? GL_RED : GL_RGBA; }

void delete_texture(unsigned name) { glDeleteTextures(1, &name); }
void delete_framebuffer(unsigned name) { glDeleteFramebuffers(1, &name); }

std::uint32_t halve(std::uint32_t side, std::uint32_t level) {
    std::uint32_t v = level >= 32 ? 0 : side >> level;
    return v == 0 ? 1 : v;
}

}  // namespace

std::uint32_t bytes_per_texel(TextureFormat format) { return format == TextureFormat::R8 ? 1 : 4; }
bool is_srgb(TextureFormat format) { return format == TextureFormat::Rgba8Srgb; }

std::expected<Texture, GpuError> Texture::create(TextureFormat format, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t levels) {
    const auto limit = kDeviceLimits.max_texture_dimension_2d;
    if (width == 0 || height == 0 || width > limit || height > limit)
        return std::unexpected(GpuError{GpuErrorKind::TextureSize, fmt::format("{}x{}", width, height)});
    if (levels == 0 || levels > full_mip_chain(width, height))
        return std::unexpected(GpuError{GpuErrorKind::TextureLevels, fmt::format("{} levels for {}x{}", levels, width, height)});
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, static_cast<GLsizei>(levels), internal_format(format), static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    Texture texture(GlHandle(name, delete_texture), format, width, height, levels);
    if (auto e = detail::take_gl_error("texture storage"); !e) return std::unexpected(e.error());
    return texture;
}

std::uint32_t Texture::level_width(std::uint32_t level) const { return halve(width_, level); }
std::uint32_t Texture::level_height(std::uint32_t level) const { return halve(height_, level); }
std::uint64_t Texture::level_bytes(std::uint32_t level) const {
    return std::uint64_t{level_width(level)} * level_height(level) * bytes_per_texel(format_);
}

std::expected<Texture, GpuError> Texture::view(std::uint32_t first, std::uint32_t count, TextureFormat format) const {
    if (count == 0 || first >= levels_ || count > levels_ - first)
        return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("levels {}+{} of {}", first, count, levels_)});
    if (bytes_per_texel(format) != bytes_per_texel(format_))
        return std::unexpected(GpuError{GpuErrorKind::TextureView, "formats of different sizes"});
    GLuint view_name = 0;
    glGenTextures(1, &view_name);
    glTextureView(view_name, GL_TEXTURE_2D, name(), internal_format(format), first, count, 0, 1);
    Texture texture(GlHandle(view_name, delete_texture), format, level_width(first), level_height(first), count);
    if (auto e = detail::take_gl_error("texture view"); !e) return std::unexpected(e.error());
    return texture;
}

std::expected<void, GpuError> Texture::write(std::uint32_t level, std::span<const std::uint8_t> bytes) {
    if (level >= levels_) return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("level {}", level)});
    return write_rows(level, 0, level_height(level), bytes);
}

std::expected<void, GpuError> Texture::write_rows(std::uint32_t level, std::uint32_t first, std::uint32_t rows,
                                                  std::span<const std::uint8_t> bytes) {
    if (level >= levels_) return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("level {}", level)});
    const std::uint32_t height = level_height(level);
    if (first > height || rows > height - first)
        return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("rows {}+{} of {}", first, rows, height)});
    const std::uint64_t expected = std::uint64_t{level_width(level)} * rows * bytes_per_texel(format_);
    if (bytes.size() != expected)
        return std::unexpected(
            GpuError{GpuErrorKind::DataLength, fmt::format("{} bytes for {} expected", bytes.size(), expected)});
    glTextureSubImage2D(name(), static_cast<GLint>(level), 0, static_cast<GLint>(first),
                        static_cast<GLsizei>(level_width(level)), static_cast<GLsizei>(rows), pixel_format(format_),
                        GL_UNSIGNED_BYTE, bytes.data());
    return detail::take_gl_error("texture upload");
}

std::expected<void, GpuError> Texture::write_area(std::uint32_t level, std::uint32_t x, std::uint32_t y,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> whole_level) {
    if (level >= levels_) return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("level {}", level)});
    const std::uint32_t w = level_width(level), h = level_height(level);
    if (x > w || width > w - x || y > h || height > h - y)
        return std::unexpected(GpuError{GpuErrorKind::TextureView,
                                        fmt::format("area {}x{} at {},{} of {}x{}", width, height, x, y, w, h)});
    if (whole_level.size() != level_bytes(level))
        return std::unexpected(GpuError{GpuErrorKind::DataLength,
                                        fmt::format("{} bytes for {} expected", whole_level.size(), level_bytes(level))});
    if (width == 0 || height == 0) return {};
    const std::size_t texel = bytes_per_texel(format_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(w));
    glTextureSubImage2D(name(), static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), pixel_format(format_),
                        GL_UNSIGNED_BYTE, whole_level.data() + (std::size_t{y} * w + x) * texel);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return detail::take_gl_error("texture upload");
}

std::expected<void, GpuError> Texture::read(std::uint32_t level, std::span<std::uint8_t> out) const {
    if (is_srgb(format_)) return std::unexpected(GpuError{GpuErrorKind::ReadbackFormat, {}});
    if (level >= levels_) return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("level {}", level)});
    if (out.size() != level_bytes(level))
        return std::unexpected(GpuError{GpuErrorKind::DataLength,
                                        fmt::format("{} bytes for {} expected", out.size(), level_bytes(level))});
    glGetTextureSubImage(name(), static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(level_width(level)),
                         static_cast<GLsizei>(level_height(level)), 1, pixel_format(format_), GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(out.size()), out.data());
    return detail::take_gl_error("texture read-back");
}

std::expected<void, GpuError> copy_texture(const Texture& from, Texture& to) {
    if (from.width() != to.width() || from.height() != to.height() ||
        bytes_per_texel(from.format()) != bytes_per_texel(to.format()))
        return std::unexpected(GpuError{GpuErrorKind::DataLength, fmt::format("copy of {}x{} into {}x{}", from.width(),
                                                                                from.height(), to.width(), to.height())});
    glCopyImageSubData(from.name(), GL_TEXTURE_2D, 0, 0, 0, 0, to.name(), GL_TEXTURE_2D, 0, 0, 0, 0,
                       static_cast<GLsizei>(from.width()), static_cast<GLsizei>(from.height()), 1);
    return detail::take_gl_error("texture copy");
}

std::expected<RenderTarget, GpuError> RenderTarget::create(const Texture& texture, std::uint32_t level) {
    if (level >= texture.levels())
        return std::unexpected(GpuError{GpuErrorKind::TextureView, fmt::format("level {} of {}", level, texture.levels())});
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture.name(), static_cast<GLint>(level));
    RenderTarget target(GlHandle(framebuffer, delete_framebuffer), texture.level_width(level), texture.level_height(level), is_srgb(texture.format()));
    GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(GpuError{GpuErrorKind::Framebuffer, fmt::format("status 0x{:04X}", status)});
    if (auto e = detail::take_gl_error("render target"); !e) return std::unexpected(e.error());
    return target;
}

}  // namespace orvo::platform
