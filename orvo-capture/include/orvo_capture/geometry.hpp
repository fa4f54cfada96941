#pragma once
// What one take's screen handler, pump, event tap and live zoom share about
// the captured area: the first frame's times, the captured rectangle, the
// presenter marks and the screen activity spans.

#include "orvo_capture/set_once.hpp"
#include "orvo_time/tick.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orvo::capture::pointer {

// In global display points from the top left of the main display.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct ActivitySpan {
    Tick start, end;
    friend bool operator==(const ActivitySpan&, const ActivitySpan&) = default;
};

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

struct Geometry {
    Geometry(Rect capture, std::optional<std::uint32_t> zoom_window, std::optional<std::uint32_t> zoom_second)
        : zoom_window(zoom_window), zoom_second_window(zoom_second) {
        capture_rect.value = capture;
    }

    // The live zoom's panel and its optional second window; the pointer over
    // either counts as outside the capture.
    const std::optional<std::uint32_t> zoom_window;
    const std::optional<std::uint32_t> zoom_second_window;

    SetOnce<std::int64_t> first_screen_time;       // ns on the stream clock
    SetOnce<std::int64_t> first_screen_host_time;  // ns on the host clock

    Guarded<Rect> capture_rect;
    Guarded<std::vector<Tick>> marks;
    Guarded<std::vector<ActivitySpan>> motion;

    std::atomic<bool> picking{false};  // the user picks a zoom region on screen
};

}  // namespace orvo::capture::pointer
