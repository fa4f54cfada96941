#pragma once
// The fixed messages of the timeline engine, carried by Error::invalid or as
// the reason of Error::event.

#include <string_view>

namespace orvo::core::timeline::messages {

// Telemetry.
inline constexpr std::string_view telemetry_too_large = "telemetry exceeds 64 MiB";
inline constexpr std::string_view event_outside = "event outside timeline or source frame";
inline constexpr std::string_view click_region = "invalid click response region";
inline constexpr std::string_view event_order = "timestamps must be nondecreasing";
inline constexpr std::string_view ambiguous_click = "ambiguous click timestamp";
// Zoom keyframes.
inline constexpr std::string_view zoom_times = "zoom timestamps must increase within the timeline";
inline constexpr std::string_view zoom_scale = "zoom scale must be finite and at least 1";
inline constexpr std::string_view zoom_missing_click = "zoom refers to a missing click";
inline constexpr std::string_view zoom_target = "zoom target outside source frame";
// Edits.
inline constexpr std::string_view trim_empty = "trim would remove all frames";
inline constexpr std::string_view missing_camera = "missing camera";
inline constexpr std::string_view camera_clip = "invalid camera clip";
// Caption import.
inline constexpr std::string_view srt_too_large = "SRT exceeds 4 MiB";
inline constexpr std::string_view srt_range = "missing SRT time range";
inline constexpr std::string_view srt_start = "invalid SRT start";
inline constexpr std::string_view srt_end = "invalid SRT end";
inline constexpr std::string_view srt_count = "too many captions";
// Bundle files.
inline constexpr std::string_view media_filename = "invalid media filename";
inline constexpr std::string_view no_directory = "no local project directory";
// The name an Io error gives the separate copy of the edits.
inline constexpr std::string_view local_copy = "local manifest copy";
// Microphone analysis.
inline constexpr std::string_view invalid_wav = "invalid microphone WAV";
inline constexpr std::string_view unsupported_pcm = "unsupported microphone PCM";
inline constexpr std::string_view incomplete_frame = "incomplete microphone frame";

}  // namespace orvo::core::timeline::messages
