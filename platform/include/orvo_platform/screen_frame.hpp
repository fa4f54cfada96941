#pragma once
// One frame of the screen stream as it is handed to its consumers (the
// recording output, the sample handler): a view of BGRX pixels in a pool
// slot, the host time of the tick, what the tick found, and the hold that
// gives the slot back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvo::platform {

// What a tick of the stream found.
enum class FrameStatus : std::uint8_t {
    complete,   // new pixels: something changed (or the first tick)
    idle,       // nothing changed since the last complete frame: no pixels
    blank,      // nothing to show (the captured area is empty)
    suspended,  // the captured window is not mapped
    started,    // the stream's first frame
    stopped,    // the stream has stopped; the last frame
};

// A rectangle in output pixels, top-left origin.
struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// A rectangle on the screen (root coordinates).
struct ScreenRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// The pointer as a stream that is given it apart from the picture reports it: its
// place in the source's own pixels (before any scaling), its image's hot spot and the
// image (premultiplied ARGB words, rows top first), which is shared while it stays the same.
struct PointerImage {
    std::int32_t hot_x = 0, hot_y = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};
struct FramePointer {
    bool visible = false;  // false while the pointer is outside the source or hidden
    std::int32_t x = 0, y = 0;
    std::shared_ptr<const PointerImage> image;
};

// The complete frames a receiver of a stream keeps waiting at most unless told otherwise (a
// movie's queue for its encoder): each holds its block of the stream's pool meanwhile.
inline constexpr std::size_t kQueuedFrames = 4;

struct ScreenFrame {
    FrameStatus status = FrameStatus::idle;
    // CLOCK_MONOTONIC nanoseconds of the tick that made the frame.
    std::int64_t host_time_ns = 0;

    // The pixels, 4 bytes per pixel in memory order B, G, R, X (the X byte
    // is ignored), rows top first, `stride` bytes apart. Empty unless the
    // status is complete or started. The view stays valid while `slot` is
    // held by anyone.
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;

    // The changed parts of the frame in output pixels; empty when the stream
    // knows nothing finer than "everything".
    std::vector<PixelRect> dirty;
    // For a window capture: the window's rectangle on the screen at the tick.
    std::optional<ScreenRect> screen_rect;
    // The pointer, from a stream that is given it apart from the picture; none otherwise.
    std::optional<FramePointer> pointer;
    // The source's own size in pixels, from a stream whose source may change size.
    std::uint32_t source_width = 0, source_height = 0;

    // The pool slot behind `pixels`. The stream creates it with a deleter that
    // returns the slot to its pool, so the slot comes back when the last copy
    // of the frame is dropped or `slot.reset()` is called. Null for frames
    // without pixels.
    std::shared_ptr<const void> slot;
};

}  // namespace orvo::platform
