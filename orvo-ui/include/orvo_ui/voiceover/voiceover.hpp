#pragma once
// The part of the edit that a re-recorded voice-over take replaces.

#include "orvo_core/manifest.hpp"

#include <optional>
#include <utility>

namespace orvo::ui::voiceover {

// The output-time range (start, end) of the edit that the track covers; none
// when no kept moment of the edit lies under it.
std::optional<std::pair<Tick, Tick>> rerecord_range(const core::Manifest& manifest, const core::AudioTrack& track);

}  // namespace orvo::ui::voiceover
