#pragma once
// Answers the display server never gives, selected explicitly for tests:
// ORVO_SIMULATED_STATUS holds comma-separated names of the simulated
// statuses in force. Unset or empty, every answer is the real one.
//
//   input_monitoring_not_granted  raw input may not be listened to
//   input_tap_fails               the input tap cannot be created

#include <string_view>

namespace orvo::platform::simulated {

inline constexpr const char* kVariable = "ORVO_SIMULATED_STATUS";
inline constexpr std::string_view kInputMonitoringNotGranted = "input_monitoring_not_granted";
inline constexpr std::string_view kInputTapFails = "input_tap_fails";

// Whether the named simulated status is selected.
bool selected(std::string_view name);

}  // namespace orvo::platform::simulated
