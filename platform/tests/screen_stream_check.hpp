#pragma once
// What the screen stream tests read from delivered frames: their records,
// the scene's frame-number cells, a copy of the last picture, and the
// scene's logged draw times.

#include "orvo_platform/screen_stream.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::platform {

inline bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator==(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline std::ostream& operator<<(std::ostream& o, const PixelRect& r) {
    return o << r.x << "," << r.y << " " << r.width << "x" << r.height;
}
inline std::ostream& operator<<(std::ostream& o, const ScreenRect& r) {
    return o << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace stream_check {

// Where an animated scene window's frame-number cells lie in the output:
// its top left there and the output pixels per screen pixel.
struct Barcode {
    double x = 0, y = 0, scale = 1;
};

// The 0xRRGGBB value of a BGRX pixel.
inline std::uint32_t rgb_at(const std::uint8_t* pixels, std::size_t stride, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixels + std::size_t{y} * stride + std::size_t{x} * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// The frame number in the cells (16 screen pixels each, bit 0 first, white for 1).
inline std::uint64_t read_barcode(const ScreenFrame& f, const Barcode& b, unsigned cells = 32) {
    std::uint64_t n = 0;
    for (unsigned k = 0; k < cells; ++k) {
        const auto x = static_cast<std::uint32_t>(b.x + (16.0 * k + 8) * b.scale);
        const auto y = static_cast<std::uint32_t>(b.y + 8 * b.scale);
        if (x >= f.width || y >= f.height) break;
        const std::uint32_t p = rgb_at(f.pixels.data(), f.stride, x, y);
        if (((p >> 8) & 0xFF) > 128) n |= std::uint64_t{1} << k;
    }
    return n;
}

struct Seen {
    FrameStatus status;
    std::int64_t host_time_ns;
    std::vector<PixelRect> dirty;
    std::optional<ScreenRect> screen_rect;
    std::optional<std::uint64_t> frame_number;
    std::int64_t arrived_ns = 0;  // when the handler got it
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgrx;
    std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
        return x < width && y < height ? rgb_at(bgrx.data(), std::size_t{width} * 4, x, y) : 0xFFFFFFFFu;
    }
};

// A frame handler that records every frame.
class Recorder {
public:
    struct Options {
        std::optional<Barcode> barcode;  // read the frame number of complete frames
        bool keep_last = false;          // copy the last complete picture
        bool hold = false;               // keep every complete frame (and its pool block) until release()
    };
    explicit Recorder(Options options) : options_(options) {}

    ScreenFrameHandler handler() {
        return [this](const ScreenFrame& f) {
            Seen s{f.status, f.host_time_ns, f.dirty, f.screen_rect, std::nullopt, host_time_ns()};
            const bool pixels = f.status == FrameStatus::complete && !f.pixels.empty();
            if (pixels && options_.barcode) s.frame_number = read_barcode(f, *options_.barcode);
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(s));
            if (pixels && options_.keep_last) {
                last_.width = f.width;
                last_.height = f.height;
                last_.bgrx.resize(std::size_t{f.width} * f.height * 4);
                for (std::uint32_t y = 0; y < f.height; ++y) {
                    std::copy_n(f.pixels.data() + y * f.stride, std::size_t{f.width} * 4,
                                last_.bgrx.data() + std::size_t{y} * f.width * 4);
                }
            }
            if (pixels && options_.hold && holding_) held_.push_back(f);
        };
    }
    ScreenStreamErrorHandler errors() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            error_ = text;
        };
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    Picture last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::string error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    // The frame numbers the held frames showed when they were given back.
    std::vector<std::uint64_t> held_numbers() const {
        std::lock_guard lock(mutex_);
        return held_numbers_;
    }
    // Reads the held frames' numbers and gives their blocks back; later frames are not held.
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        for (const ScreenFrame& f : held_) held_numbers_.push_back(read_barcode(f, *options_.barcode));
        held_.clear();
    }

private:
    Options options_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    Picture last_;
    std::string error_;
    bool holding_ = true;
    std::vector<ScreenFrame> held_;
    std::vector<std::uint64_t> held_numbers_;
};

// A stream's settings for a source at an output size.
inline ScreenStreamConfig stream_config(decltype(ScreenStreamConfig::source) source, std::uint32_t width,
                                        std::uint32_t height) {
    ScreenStreamConfig config;
    config.source = std::move(source);
    config.width = width;
    config.height = height;
    return config;
}

// The bounding box of rectangles.
inline PixelRect bounds(const std::vector<PixelRect>& rects) {
    if (rects.empty()) return {};
    std::int64_t x0 = rects[0].x, y0 = rects[0].y, x1 = x0, y1 = y0;
    for (const PixelRect& r : rects) {
        x0 = std::min<std::int64_t>(x0, r.x);
        y0 = std::min<std::int64_t>(y0, r.y);
        x1 = std::max<std::int64_t>(x1, std::int64_t{r.x} + r.width);
        y1 = std::max<std::int64_t>(y1, std::int64_t{r.y} + r.height);
    }
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
            static_cast<std::uint32_t>(y1 - y0)};
}

// When the scene drew a picture: as it logged (the drawing handed to its connection), before its
// first request (the picture cannot be on the screen earlier) and after the round trip that
// followed it (the picture is on the screen by then).
struct SceneDraw {
    std::int64_t logged_ns = 0, begun_ns = 0, done_ns = 0;
};

// The scene's draws of a window up to a host time, by frame number.
inline std::map<std::uint64_t, SceneDraw> scene_draws(test_support::Scene& scene, std::uint32_t window,
                                                      std::int64_t until_ns) {
    std::map<std::uint64_t, SceneDraw> out;
    while (auto line = scene.next_line(std::chrono::milliseconds(200))) {
        std::istringstream in(*line);
        std::string word;
        std::uint32_t id = 0;
        std::uint64_t frame = 0;
        SceneDraw d;
        if (in >> word >> id >> frame >> d.logged_ns >> d.begun_ns >> d.done_ns && word == "draw" && id == window) {
            out.emplace(frame, d);
            if (d.logged_ns > until_ns) break;
        }
    }
    return out;
}

// The scene's logged draw times of a window up to a host time, by frame number.
inline std::map<std::uint64_t, std::int64_t> draw_times(test_support::Scene& scene, std::uint32_t window,
                                                        std::int64_t until_ns) {
    std::map<std::uint64_t, std::int64_t> out;
    for (const auto& [frame, d] : scene_draws(scene, window, until_ns)) out.emplace(frame, d.logged_ns);
    return out;
}

}  // namespace stream_check
}  // namespace orvo::platform
