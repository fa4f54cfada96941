#pragma once
// The fixed messages of the recording and capture source tools.

#include <string_view>

namespace orvo::mcp::server::recording::texts {

inline constexpr std::string_view in_progress = "a recording is in progress";
inline constexpr std::string_view bad_timing = "invalid countdown or recording duration";
inline constexpr std::string_view device_off = "enable the selected device first";
inline constexpr std::string_view bad_region = "invalid recording region";
inline constexpr std::string_view no_recording = "no active recording";
inline constexpr std::string_view not_ready = "recording is not ready for this action";
inline constexpr std::string_view no_screen_access = "Screen access required";
inline constexpr std::string_view region_preview = "preview the display to choose a region";
inline constexpr std::string_view short_thumbnail = "invalid source thumbnail";

}  // namespace orvo::mcp::server::recording::texts
