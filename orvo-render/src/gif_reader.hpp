#pragma once
// Reads a GIF one composited frame at a time: every sub-image is drawn over
// the canvas left by the previous one (after that one's disposal), so each
// frame is the full logical screen as it shows, transparent where nothing is.

#include "orvo_render/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace orvo::render {

class GifReader {
public:
    // Opens the file and reads its logical screen descriptor; nothing more.
    static std::expected<GifReader, Error> open(std::span<const std::uint8_t> bytes);

    GifReader(GifReader&&) noexcept;
    GifReader& operator=(GifReader&&) noexcept;
    ~GifReader();

    std::uint32_t width() const;
    std::uint32_t height() const;

    // The next frame into the canvas (width x height x 4 bytes, allocated on the
    // first call: the caller checks the size first) with its delay in 1/100 s;
    // false after the last frame.
    std::expected<bool, Error> next();
    std::span<const std::uint8_t> canvas() const { return canvas_; }
    std::uint32_t delay_centiseconds() const { return delay_; }

    // The file and the read position that giflib's callback reads from.
    struct Source;

private:
    explicit GifReader(std::unique_ptr<Source> source);

    std::unique_ptr<Source> source_;
    std::vector<std::uint8_t> canvas_;
    std::vector<std::uint8_t> previous_;  // the canvas to restore for "restore to previous"
    std::uint32_t delay_ = 0;
    // How the last frame is removed before the next one is drawn.
    int pending_disposal_ = 0;
    std::uint32_t pending_rect_[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 clipped to the canvas
};

}  // namespace orvo::render
