#pragma once
// The fixed messages (UTF-8: the dashes are U+2013, the times sign U+00D7) of the project model's rules, carried by Error::invalid.

#include <string_view>

namespace orvo::core::messages {

inline constexpr std::string_view trim = "trim must satisfy 0 <= start < end <= duration";
inline constexpr std::string_view scene_bounds = "invalid scene bounds or transition";
inline constexpr std::string_view unknown_scene = "unknown scene";
inline constexpr std::string_view split_outside_scene = "split must be inside a scene";
inline constexpr std::string_view timeline_cuts = "invalid or excessive timeline cuts";
inline constexpr std::string_view scene_list = "invalid scene list";
inline constexpr std::string_view overlapping_scenes = "overlapping scene sources";
inline constexpr std::string_view no_segment = "at least one video segment must remain";
inline constexpr std::string_view no_guide_steps = "no guide steps in the current edit";
inline constexpr std::string_view guide_steps = "invalid guide steps";
inline constexpr std::string_view presenter_intervals = "invalid presenter activity intervals";
inline constexpr std::string_view presenter_marks = "invalid presenter shortcut times";
inline constexpr std::string_view sound_effect_volume = "sound effect volume must be 0–100";
inline constexpr std::string_view auto_zoom = "auto zoom must be 1–4× with hold times of 0–30 seconds";

}  // namespace orvo::core::messages
