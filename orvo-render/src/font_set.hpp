#pragma once
// The three embedded faces opened with FreeType (glyph outlines) and HarfBuzz
// (shaping), and the glyph placement every text raster is built from.

#include "orvo_core/graphics.hpp"
#include "orvo_render/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvo::render::text {

// One shaped glyph of a line: which face, its position in layout units from
// the line start, and the byte offset of its character in the laid-out text.
struct Glyph {
    std::size_t face = 0;
    std::uint32_t id = 0;
    double x = 0.0;        // pen position plus the glyph's own offset
    double y_offset = 0.0; // upwards
    double advance = 0.0;
    std::uint32_t cluster = 0;
};

struct Line {
    std::vector<Glyph> glyphs;
    double width = 0.0;     // from the first glyph's pen position to the last one's advance end
    double top = 0.0;       // of the line box, layout units
    double baseline = 0.0;  // from the top of the whole layout
};

struct LayoutRequest {
    std::string_view text;
    core::TextFont font = core::TextFont::inter;
    double size = 0.0;                  // font size, layout units
    double line_height = 0.0;           // layout units
    std::optional<double> max_width;    // wrap at words, then between glyphs
    std::optional<double> max_height;   // lines below it are left out
};

class FontSet {
public:
    static std::expected<std::unique_ptr<FontSet>, Error> load();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Paragraphs (split at line breaks) shaped with fallback among the three
    // faces, the requested one first; a character none of them has keeps its
    // place but draws nothing.
    std::vector<Line> layout(const LayoutRequest& request);

    // Draws one glyph at `px_size` pixels per em with its pen origin on the
    // baseline at (x, y) in raster pixels (y down); calls plot(x, y, coverage)
    // for every covered pixel, including ones outside any raster.
    void rasterize(const Glyph& glyph, double px_size, double x, double y,
                   const std::function<void(std::int64_t, std::int64_t, std::uint8_t)>& plot);

    struct Impl;

private:
    explicit FontSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::render::text
