#pragma once
// An audio file brought into the project: converted into the bundle as a new
// 48 kHz stereo 16-bit WAV and added as a track, or put in place of an
// existing track. Blocks the GUI thread while the converter runs.

#include "orvo_ui/clip/clip.hpp"

#include "orvo_encode/outside_programs.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace orvo::ui::sound {

inline constexpr std::string_view kMissingTrack = "Missing audio track";

// Adds the file as a new track at the source playhead, or with `replace`
// puts it in place of track `index` (keeping its start, gain, mute and
// anchoring, and the shorter of the two lengths); the new track becomes the
// selected one. After a failure the project is unchanged and the bundle
// holds no new file.
clip::Result import(clip::Clip& clip, const std::filesystem::path& bundle, const std::filesystem::path& file,
                    bool replace, std::size_t index, const encode::ProgramSearch& search = {});

}  // namespace orvo::ui::sound
