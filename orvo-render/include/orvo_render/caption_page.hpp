#pragma once
// The caption page on screen at one moment (at most three words, at most 24
// characters, around the word being spoken) and its raster in the animated
// caption styles.

#include "orvo_core/captions.hpp"
#include "orvo_render/image.hpp"
#include "orvo_render/text_renderer.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <string>

namespace orvo::render::captions {

struct Page {
    static constexpr std::size_t kMaxWords = 3;
    static constexpr std::size_t kMaxCharacters = 24;

    std::string text;  // words joined by single spaces
    core::CaptionTypography typography;
    std::size_t active_start = 0;  // byte range of the active word in text; 0, 0 when absent
    std::size_t active_end = 0;
    core::CaptionStyle style = core::CaptionStyle::hype;

    static Page at(const core::Caption& caption, core::CaptionStyle style, const core::CaptionTypography& typography, Tick t);

    // Straight-alpha sRGB RGBA sized from the output (see the styles' looks).
    RgbaImage rasterize(TextRenderer& renderer, std::uint32_t output_width, std::uint32_t output_height) const;

    friend bool operator==(const Page&, const Page&) = default;
};

}  // namespace orvo::render::captions
