#pragma once
// The compositor's still-image textures: a single-texture layer (wallpaper, annotation
// canvas, sprites), the three-slot camera layer (picture, person mask, camera background)
// and the annotation layer that shows the ink canvas.

#include "orvo_render/error.hpp"
#include "orvo_render/ink_canvas.hpp"

#include <orvo_platform/gpu_texture.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace orvo::render {

class Layer {
public:
    // One level of width x height in the format; contents undefined until uploaded.
    static std::expected<Layer, platform::GpuError> with_format(platform::TextureFormat format, std::uint32_t width,
                                                                std::uint32_t height);

    const platform::Texture& texture() const { return texture_; }
    platform::Texture& texture() { return texture_; }

private:
    explicit Layer(platform::Texture texture) : texture_(std::move(texture)) {}
    platform::Texture texture_;
};

namespace layer {
// Writes the whole texture: rows of width x texel bytes, no padding.
std::expected<void, platform::GpuError> upload(Layer& layer, std::span<const std::uint8_t> pixels);
}  // namespace layer

class CameraLayer {
public:
    enum Slot : std::size_t { picture = 0, person_mask = 1, background = 2 };

    // Three 1 x 1 slots: RGBA sRGB, one 8-bit channel, RGBA sRGB.
    static std::expected<CameraLayer, platform::GpuError> create();

    // A new texture of the slot's format when the size differs, then the pixels.
    std::expected<void, platform::GpuError> upload(Slot slot, std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> pixels);

    const platform::Texture& texture(Slot slot) const { return slots_[slot].texture(); }

private:
    explicit CameraLayer(std::array<Layer, 3> slots) : slots_(std::move(slots)) {}
    std::array<Layer, 3> slots_;
};

// The ink canvas as a plain RGBA texture (the composite program decodes it), 1 x 1 until
// ink first shows.
class InkLayer {
public:
    static std::expected<InkLayer, platform::GpuError> create();

    // The canvas at t; uploads only when it was redrawn. Errors: "invalid annotation
    // canvas", or the GPU layer's message.
    std::expected<void, Error> prepare(std::uint32_t screen_width, std::uint32_t screen_height,
                                       const core::InkStrokes& strokes, Tick t);

    bool shown() const { return canvas_.shown(); }
    const platform::Texture& texture() const { return layer_.texture(); }
    std::uint64_t uploads() const { return uploads_; }

private:
    explicit InkLayer(Layer layer) : layer_(std::move(layer)) {}
    ink::InkCanvas canvas_;
    Layer layer_;
    std::uint64_t uploads_ = 0;
};

}  // namespace orvo::render
