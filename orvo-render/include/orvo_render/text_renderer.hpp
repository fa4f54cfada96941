#pragma once
// Text boxes as coverage masks, from the three embedded faces only.

#include "orvo_core/graphics.hpp"
#include "orvo_render/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace orvo::render {

namespace text {
class FontSet;
}

// A text box's size in layout units (the output taken as 1080 units tall),
// the raster it is drawn into and the raster pixels per layout unit.
struct TextLayoutBox {
    std::uint32_t layout_width = 1;
    std::uint32_t layout_height = 1;
    std::uint32_t raster_width = 1;
    std::uint32_t raster_height = 1;
    float scale = 1.0f;

    friend bool operator==(const TextLayoutBox&, const TextLayoutBox&) = default;
};

class TextRenderer {
public:
    // Opens the three faces: Inter, Source Serif 4 and IBM Plex Mono, Regular.
    static std::expected<TextRenderer, Error> create();

    TextRenderer(TextRenderer&&) noexcept;
    TextRenderer& operator=(TextRenderer&&) noexcept;
    ~TextRenderer();

    // One coverage byte per raster pixel, rows top first: the text at its size
    // with line height 1.2 x size, wrapped to the layout width, left-aligned
    // from the top, lines below the box left out.
    std::vector<std::uint8_t> mask(const core::TextBlock& block, const TextLayoutBox& box);

    text::FontSet& fonts() { return *fonts_; }

private:
    explicit TextRenderer(std::unique_ptr<text::FontSet> fonts);
    std::unique_ptr<text::FontSet> fonts_;
};

}  // namespace orvo::render
