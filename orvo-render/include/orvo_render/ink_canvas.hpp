#pragma once
// The recorded live-ink strokes at one moment, rasterised into a transparent
// canvas over the recorded screen (premultiplied sRGB RGBA, at most 1920
// pixels on its longer side). Redrawn only when what is visible changes.

#include "orvo_core/ink.hpp"
#include "orvo_render/error.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace orvo::render::ink {

struct CanvasSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// The screen size scaled down to fit 1920 pixels on the longer side.
CanvasSize canvas_size(std::uint32_t screen_width, std::uint32_t screen_height);

// Line width in canvas pixels: 0.006 of the shorter side, 0.035 for the marker.
double stroke_width(core::InkTool tool, CanvasSize canvas);

// The stroke's paint alpha at t: its opacity times 100 for the marker, 255 otherwise.
std::uint8_t stroke_alpha(const core::InkStroke& stroke, Tick t);

// One stroke as it shows at a moment.
struct Visible {
    std::size_t stroke = 0;
    std::size_t points = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Visible&, const Visible&) = default;
};

// The strokes showing at t (time-ordered list), older first; faded-out ones left out.
std::vector<Visible> visible_at(std::span<const core::InkStroke> strokes, Tick t);

class InkCanvas {
public:
    InkCanvas();
    ~InkCanvas();
    InkCanvas(InkCanvas&&) noexcept;
    InkCanvas& operator=(InkCanvas&&) noexcept;

    // Brings the canvas to the strokes' state at t. True when the pixels were
    // redrawn (and must be uploaded); false when nothing changed or nothing
    // shows. The canvas is created on the first frame that shows ink.
    std::expected<bool, Error> prepare(std::uint32_t screen_width, std::uint32_t screen_height,
                                       const core::InkStrokes& strokes, Tick t);

    bool shown() const { return !visible_.empty(); }
    const std::vector<Visible>& visible() const { return visible_; }
    CanvasSize size() const { return size_; }
    // Premultiplied RGBA, rows top first; empty before the first drawing.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    struct Surface;
    std::vector<Visible> visible_;
    core::InkStrokes strokes_;
    std::unique_ptr<Surface> surface_;
    CanvasSize size_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace orvo::render::ink
