#include "orvo_core/timecode.hpp"

#include <fmt/format.h>

namespace orvo::core {
namespace {

std::string clock(std::int64_t ms, char separator) {
    // Output times are never negative; a negative value would only come from a
    // caller's fault, and is shown as zero rather than as a broken clock.
    if (ms < 0) ms = 0;
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60, separator,
                       ms % 1000);
}

}  // namespace

std::string srt_time(std::int64_t milliseconds) { return clock(milliseconds, ','); }
std::string vtt_time(std::int64_t milliseconds) { return clock(milliseconds, '.'); }

}  // namespace orvo::core
