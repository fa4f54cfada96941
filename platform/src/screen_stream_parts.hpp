#pragma once
// What the screen stream's backends share: the stream's state behind `ScreenStream`,
// the pointer drawn over frames, rectangles of the source in output pixels and the
// list of changed rectangles.

#include "orvo_platform/screen_stream.hpp"
#include "tick_grid.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::platform {

// One backend's stream: its thread wakes on absolute CLOCK_MONOTONIC deadlines at the frame
// rate and runs a tick of the backend; the sound outputs are started and stopped around it.
// A backend's destructor stops the ticks before its own members go.
struct ScreenStream::State {
    virtual ~State() = default;
    // One tick, due at `deadline_ns` (host time); false when the stream must end (the
    // error handler has been told).
    virtual bool tick(std::int64_t deadline_ns) = 0;
    virtual void set_shows_cursor(bool shows) = 0;
    // Just before the ticks' thread starts, and once it has ended.
    virtual void ticks_starting() {}
    virtual void ticks_ended() {}

    // Starts the thread; the first tick is at once.
    void start_ticks();
    bool ticking() const { return thread.joinable(); }
    // Ends the thread; no handler runs after it returns.
    void stop_ticks();
    virtual ScreenStreamCounters counters() const {
        return {ticks.load(),    complete.load(), idle.load(),    suspended.load(),       dropped.load(),
                missed.load(),   superseded.load(), overtaken.load(), pictures.load(),     repeated.load(), unshown.load(),
                slowest_late_ns.load(), slowest_grab_ns.load()};
    }
    // On the ticks' thread: the time a frame the running tick takes now bears, its grid point
    // (see `frame_point`); none when the stream's frame before already bears that point, and
    // the tick gives no frame.
    std::optional<std::int64_t> frame_time();

    std::uint32_t frame_rate = 30;
    AudioOutputs audio_outputs;
    std::optional<AudioCapture> audio;
    std::optional<SoundServerError> sound_failure;  // why the sound outputs did not start
    bool sound_lost = false;                        // the sound server went away while they ran
    std::atomic<std::uint64_t> ticks{0}, complete{0}, idle{0}, suspended{0}, dropped{0}, missed{0}, superseded{0},
        overtaken{0}, pictures{0}, repeated{0}, unshown{0};
    std::atomic<std::int64_t> slowest_late_ns{0}, slowest_grab_ns{0};
    // The ticks' grid and the point of the tick running, set before each tick.
    TickGrid grid;
    std::int64_t tick_point = 0;
    std::optional<std::int64_t> last_point;  // of the last frame the stream gave

private:
    void run();
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

// The stream of a portal cast over PipeWire.
std::expected<std::unique_ptr<ScreenStream::State>, std::string> pipewire_stream(ScreenStreamConfig config,
                                                                                 ScreenFrameHandler frames,
                                                                                 ScreenStreamErrorHandler errors);

namespace stream_parts {

// The time a frame of the tick due at `deadline_ns` bears when it was taken at `taken_ns`: the
// deadline, as a display's refresh time is, so that a stream's frames lie on its tick grid.
// A tick that ran more than half a frame late keeps the moment it was taken, so a frame never
// claims to be much older than its picture.
inline std::int64_t tick_time(std::int64_t deadline_ns, std::int64_t taken_ns, std::uint32_t frame_rate) {
    const std::int64_t half_frame = 500'000'000 / std::max<std::uint32_t>(frame_rate, 1);
    const std::int64_t late = taken_ns - deadline_ns;
    return late >= 0 && late <= half_frame ? deadline_ns : taken_ns;
}

// Draws a cursor over BGRX pixels with its top left at (x, y).
inline void draw_cursor(const PointerImage& cursor, std::int32_t x, std::int32_t y, std::uint8_t* pixels,
                 std::uint32_t width, std::uint32_t height, std::size_t stride) {
    for (std::uint32_t row = 0; row < cursor.height; ++row) {
        const std::int64_t py = std::int64_t{y} + row;
        if (py < 0 || py >= height) continue;
        for (std::uint32_t col = 0; col < cursor.width; ++col) {
            const std::int64_t px = std::int64_t{x} + col;
            if (px < 0 || px >= width) continue;
            const std::uint32_t p = cursor.argb[std::size_t{row} * cursor.width + col];
            const std::uint32_t a = p >> 24;
            if (a == 0) continue;
            std::uint8_t* d = pixels + static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px) * 4;
            const std::uint32_t keep = 255 - a;
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t s = (p >> (8 * ch)) & 0xFF;
                d[ch] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + (d[ch] * keep + 127) / 255));
            }
        }
    }
}

// A rectangle of the source (relative to its top left) in output pixels,
// grown to whole pixels and clipped; none when nothing of it shows.
inline std::optional<PixelRect> to_output(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                                   std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                   std::uint32_t height) {
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + w, source_width), y1 = std::min<std::int64_t>(y + h, source_height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const std::int64_t ox0 = x0 * width / source_width, oy0 = y0 * height / source_height;
    const std::int64_t ox1 = (x1 * width + source_width - 1) / source_width;
    const std::int64_t oy1 = (y1 * height + source_height - 1) / source_height;
    return PixelRect{static_cast<std::int32_t>(ox0), static_cast<std::int32_t>(oy0), static_cast<std::uint32_t>(ox1 - ox0),
                     static_cast<std::uint32_t>(oy1 - oy0)};
}

constexpr std::size_t kMostDirtyRects = 64;  // more are given as their bounding box

// Adds a changed rectangle; past kMostDirtyRects the list becomes their bounding box.
inline void add_dirty(std::vector<PixelRect>& pending, const PixelRect& r) {
    if (pending.size() < kMostDirtyRects) {
        pending.push_back(r);
        return;
    }
    PixelRect& all = pending.front();
    const std::int64_t x0 = std::min(all.x, r.x), y0 = std::min(all.y, r.y);
    const std::int64_t x1 = std::max<std::int64_t>(std::int64_t{all.x} + all.width, std::int64_t{r.x} + r.width);
    const std::int64_t y1 = std::max<std::int64_t>(std::int64_t{all.y} + all.height, std::int64_t{r.y} + r.height);
    all = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
           static_cast<std::uint32_t>(y1 - y0)};
    pending.resize(1);
}

}  // namespace stream_parts
}  // namespace orvo::platform
