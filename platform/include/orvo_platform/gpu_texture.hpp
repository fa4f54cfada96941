#pragma once
// Textures with immutable storage (so views can be made of them), their views, render targets
// on one mip level, and texture copies. Every call needs the owning context current.

#include "orvo_platform/gl_handle.hpp"
#include "orvo_platform/gpu_error.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::platform {

enum class TextureFormat {
    Rgba8Srgb,  // sampled as linear colour, written through sRGB encoding
    Rgba8,      // the same bytes read plainly
    R8,         // one unsigned normalised channel
};

std::uint32_t bytes_per_texel(TextureFormat format);
bool is_srgb(TextureFormat format);

// One GL texture name (a texture or a view of one); moves, never copies.
class Texture {
public:
    // width x height, `levels` mip levels (1..full chain), both sides 1..the fixed limit.
    static std::expected<Texture, GpuError> create(TextureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t levels = 1);

    // A texture sharing this one's storage: `count` levels from `first`, read as `format`
    // (RGBA 8-bit sRGB and plain RGBA 8-bit views of one another are allowed).
    std::expected<Texture, GpuError> view(std::uint32_t first, std::uint32_t count, TextureFormat format) const;

    // Writes all of one level: rows top first, tightly packed.
    std::expected<void, GpuError> write(std::uint32_t level, std::span<const std::uint8_t> bytes);
    // Writes `rows` whole rows of one level from row `first` on, tightly packed.
    std::expected<void, GpuError> write_rows(std::uint32_t level, std::uint32_t first, std::uint32_t rows,
                                             std::span<const std::uint8_t> bytes);
    // Writes the `width` x `height` texels at `x`, `y` of one level from `whole_level`, which
    // holds the whole level (rows top first, tightly packed); the rest of the level stays.
    std::expected<void, GpuError> write_area(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                             std::uint32_t height, std::span<const std::uint8_t> whole_level);
    // Reads all of one level, rows top first, tightly packed. An sRGB texture is refused:
    // read its plain view so the bytes come back as stored.
    std::expected<void, GpuError> read(std::uint32_t level, std::span<std::uint8_t> out) const;

    unsigned name() const { return name_.get(); }
    TextureFormat format() const { return format_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t levels() const { return levels_; }
    std::uint32_t level_width(std::uint32_t level) const;
    std::uint32_t level_height(std::uint32_t level) const;
    std::uint64_t level_bytes(std::uint32_t level) const;

private:
    Texture(GlHandle name, TextureFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels)
        : name_(std::move(name)), format_(format), width_(width), height_(height), levels_(levels) {}
    GlHandle name_;
    TextureFormat format_ = TextureFormat::Rgba8;
    std::uint32_t width_ = 0, height_ = 0, levels_ = 0;
};

// Copies level 0 of `from` into level 0 of `to`; both must have the same size and texel size.
std::expected<void, GpuError> copy_texture(const Texture& from, Texture& to);

// A framebuffer drawing into one mip level of a texture. sRGB textures are written with sRGB
// encoding (and blending on linear colour).
class RenderTarget {
public:
    static std::expected<RenderTarget, GpuError> create(const Texture& texture, std::uint32_t level);

    unsigned framebuffer() const { return framebuffer_.get(); }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool srgb() const { return srgb_; }

private:
    RenderTarget(GlHandle framebuffer, std::uint32_t width, std::uint32_t height, bool srgb)
        : framebuffer_(std::move(framebuffer)), width_(width), height_(height), srgb_(srgb) {}
    GlHandle framebuffer_;
    std::uint32_t width_ = 0, height_ = 0;
    bool srgb_ = false;
};

}  // namespace orvo::platform
