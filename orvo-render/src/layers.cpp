#include "orvo_render/layers.hpp"

namespace orvo::render {

using platform::GpuError;
using platform::TextureFormat;

std::expected<Layer, GpuError> Layer::with_format(TextureFormat format, std::uint32_t width, std::uint32_t height) {
    auto texture = platform::Texture::create(format, width, height);
    if (!texture) return std::unexpected(texture.error());
    return Layer(std::move(*texture));
}

std::expected<void, GpuError> layer::upload(Layer& layer, std::span<const std::uint8_t> pixels) {
    return layer.texture().write(0, pixels);
}

std::expected<CameraLayer, GpuError> CameraLayer::create() {
    auto picture = Layer::with_format(TextureFormat::Rgba8Srgb, 1, 1);
    if (!picture) return std::unexpected(picture.error());
    auto mask = Layer::with_format(TextureFormat::R8, 1, 1);
    if (!mask) return std::unexpected(mask.error());
    auto background = Layer::with_format(TextureFormat::Rgba8Srgb, 1, 1);
    if (!background) return std::unexpected(background.error());
    return CameraLayer({std::move(*picture), std::move(*mask), std::move(*background)});
}

std::expected<void, GpuError> CameraLayer::upload(Slot slot, std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> pixels) {
    Layer& current = slots_[slot];
    if (current.texture().width() != width || current.texture().height() != height) {
        auto replaced = Layer::with_format(current.texture().format(), width, height);
        if (!replaced) return std::unexpected(replaced.error());
        current = std::move(*replaced);
    }
    return layer::upload(current, pixels);
}

std::expected<InkLayer, GpuError> InkLayer::create() {
    auto layer = Layer::with_format(TextureFormat::Rgba8, 1, 1);
    if (!layer) return std::unexpected(layer.error());
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    if (auto e = layer::upload(*layer, clear); !e) return std::unexpected(e.error());
    return InkLayer(std::move(*layer));
}

std::expected<void, Error> InkLayer::prepare(std::uint32_t screen_width, std::uint32_t screen_height,
                                             const core::InkStrokes& strokes, Tick t) {
    auto redrawn = canvas_.prepare(screen_width, screen_height, strokes, t);
    if (!redrawn) return std::unexpected(redrawn.error());
    if (!*redrawn) return {};
    auto gpu_error = [](const GpuError& e) { return Error::make(Error::Code::gpu, e.message()); };
    const ink::CanvasSize size = canvas_.size();
    if (layer_.texture().width() != size.width || layer_.texture().height() != size.height) {
        auto layer = Layer::with_format(TextureFormat::Rgba8, size.width, size.height);
        if (!layer) return std::unexpected(gpu_error(layer.error()));
        layer_ = std::move(*layer);
    }
    if (auto e = layer::upload(layer_, canvas_.pixels()); !e) return std::unexpected(gpu_error(e.error()));
    ++uploads_;
    return {};
}

}  // namespace orvo::render
