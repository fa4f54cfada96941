#pragma once
// Clock texts of subtitle and chapter files: hours (at least two digits, never
// wrapped at 24), minutes, seconds and milliseconds.

#include <cstdint>
#include <string>

namespace orvo::core {

// "HH:MM:SS,mmm" as SubRip writes it.
std::string srt_time(std::int64_t milliseconds);
// "HH:MM:SS.mmm" as WebVTT writes it.
std::string vtt_time(std::int64_t milliseconds);

}  // namespace orvo::core
