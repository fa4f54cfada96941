#include "orvo_render/text_renderer.hpp"

#include "font_set.hpp"

namespace orvo::render {

TextRenderer::TextRenderer(std::unique_ptr<text::FontSet> fonts) : fonts_(std::move(fonts)) {}
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;
TextRenderer::~TextRenderer() = default;

std::expected<TextRenderer, Error> TextRenderer::create() {
    auto fonts = text::FontSet::load();
    if (!fonts) return std::unexpected(fonts.error());
    return TextRenderer(std::move(*fonts));
}

std::vector<std::uint8_t> TextRenderer::mask(const core::TextBlock& block, const TextLayoutBox& box) {
    const std::uint32_t w = box.raster_width, h = box.raster_height;
    std::vector<std::uint8_t> out(std::size_t{w} * h, 0);
    const double size = block.size;
    const double scale = box.scale;
    const auto lines = fonts_->layout({block.content, block.font, size, 1.2 * size, double(box.layout_width),
                                       double(box.layout_height)});
    for (const text::Line& line : lines)
        for (const text::Glyph& g : line.glyphs)
            fonts_->rasterize(g, size * scale, g.x * scale, (line.baseline - g.y_offset) * scale,
                              [&](std::int64_t x, std::int64_t y, std::uint8_t c) {
                                  if (x < 0 || y < 0 || x >= w || y >= h) return;
                                  std::uint8_t& m = out[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
                                  m = static_cast<std::uint8_t>(c + (m * (255 - c) + 127) / 255);
                              });
    return out;
}

}  // namespace orvo::render
