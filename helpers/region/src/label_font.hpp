#pragma once
// The picker's labels in the embedded Inter face: shaped by HarfBuzz,
// rasterised by FreeType through cairo; never a system font.

#include <memory>
#include <string_view>

typedef struct _cairo cairo_t;

namespace orvo::region_helper {

class LabelFont {
public:
    // Opens the embedded face; none when FreeType or HarfBuzz refuse it.
    static std::unique_ptr<LabelFont> open();
    ~LabelFont();

    // The advance width of the text at that size in points.
    double width(std::string_view text, double size, bool tabular_digits = false) const;
    // Draws the text with its baseline's left end at (x, baseline) in the current source.
    void draw(cairo_t* cr, std::string_view text, double size, double x, double baseline,
              bool tabular_digits = false) const;
    // The distance from a line box's top to the baseline for a box of the given height.
    double baseline_in(double box_height, double size) const;

private:
    struct Impl;
    explicit LabelFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::region_helper
