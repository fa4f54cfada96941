#pragma once
// One probe request line and its answer line.

#include "placement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::focus_helper {

// How old a request may be when it is handled: half a second of host time.
inline constexpr std::int64_t kFreshnessNs = 500'000'000;

struct ProbeRequest {
    std::int64_t tick = 0;     // echoed in the answer
    std::int64_t host_ns = 0;  // host-clock time of the request
    std::int32_t pid = 0;      // the process that must be frontmost; 0 or below: any
    Rect frame;                // the capture frame in global points, width and height above 0
};

// The request of a line at host time `now_ns`: seven fields separated by one
// or more spaces, fresh (now - 0.5 s <= host_ns <= now) and with a frame of
// positive size; none for any other line.
std::optional<ProbeRequest> parse_request(std::string_view line, std::int64_t now_ns);

// "tick nx ny\n" for a point in the request's frame: each coordinate relative
// to the frame's origin over its size, in the shortest text that reads back
// as the same number.
std::string answer_line(const ProbeRequest& request, Point point);
// "tick pointer\n": typing whose place on the screen is not known, for the take to put at
// the pointer.
std::string pointer_answer_line(const ProbeRequest& request);

}  // namespace orvo::focus_helper
