#pragma once
// The fixed messages (UTF-8: the dashes are U+2013, the times sign U+00D7) of the project model's rules, carried by Error::invalid.

#include <string_view>

namespace orvo::core::messages {

inline constexpr std::string_view manifest_too_large = "project.json exceeds 32 MiB";
inline constexpr std::string_view duration = "duration must be positive";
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

// Canvas style.
inline constexpr std::string_view cursor_size = "cursor size must be between 50 and 300 percent";
inline constexpr std::string_view crop = "crop must keep at least 5% of each axis";
inline constexpr std::string_view screen_size = "screen size must be 30 to 100 percent";
inline constexpr std::string_view wallpaper = "invalid wallpaper";
// Media of the bundle.
inline constexpr std::string_view recording_sources = "invalid recording sources";
inline constexpr std::string_view audio_track = "invalid audio track";
inline constexpr std::string_view media_names = "expected relative .mp4 and .jsonl asset paths";
// Cameras.
inline constexpr std::string_view webcam_track = "invalid webcam track";
inline constexpr std::string_view webcam_layout = "invalid webcam layout";
inline constexpr std::string_view webcam_image = "invalid webcam background image";
// Captions.
inline constexpr std::string_view captions = "too many or overlapping speech captions";
inline constexpr std::string_view caption_word_timing = "invalid caption word timing";
inline constexpr std::string_view caption_text = "caption must contain 1–500 printable characters";
inline constexpr std::string_view caption_center = "caption center must be inside the canvas";
inline constexpr std::string_view caption_font_size = "caption font size must be 50 to 200 percent";
// Ink.
inline constexpr std::string_view ink_release = "invalid ink release";
inline constexpr std::string_view empty_ink_stroke = "empty ink stroke";
inline constexpr std::string_view recording_ink = "invalid recording ink";
// Graphics.
inline constexpr std::string_view too_many_graphics = "too many graphics";
inline constexpr std::string_view blur_strength = "blur strength must be between 1 and 100";
inline constexpr std::string_view graphic_geometry = "invalid graphic geometry";
inline constexpr std::string_view text_block = "invalid text block";
inline constexpr std::string_view gif_size = "invalid GIF size";
inline constexpr std::string_view gif_total = "embedded GIFs exceed the project limit";

}  // namespace orvo::core::messages
