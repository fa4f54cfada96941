#pragma once
// Click and transition sounds of an edit: which cue plays when (in output
// time), the four synthesized cue sounds, and mixing them into audio blocks.

#include "orvo_core/manifest.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/sound_effects.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvo::core::timeline {

enum class CueSound : std::uint8_t { Click, RightClick, Whoosh, Chime };

inline constexpr std::uint32_t kCueRate = 24000;

// The 24 kHz samples of a cue, synthesized once per process on first use (by
// any thread) and never changed afterwards.
std::span<const float> cue_samples(CueSound sound);
// The cue's length: its sample count at 24 kHz.
Tick cue_length(CueSound sound);

// A time and position of a recorded click.
struct Click {
    Tick at;
    Point position;

    friend bool operator==(const Click&, const Click&) = default;
};

struct PlannedCue {
    Tick at;      // output time at which the sound starts
    Tick source;  // the click's time, or the start of the scene's source range
    Tick end;     // output time at which it is cut off
    CueSound sound = CueSound::Click;

    friend bool operator==(const PlannedCue&, const PlannedCue&) = default;
};

struct SoundPlan {
    std::vector<PlannedCue> clicks;       // by increasing `at` and `end`
    std::vector<PlannedCue> transitions;  // by increasing `at` and `end`

    // The cues of the manifest's edit: one per click inside a kept scene, one
    // per scene after the first whose transition sound is not silent.
    static SoundPlan build(const Manifest& manifest, std::span<const Click> clicks,
                           std::span<const std::optional<MouseButton>> buttons);

    // Adds the cues sounding in the block of out.size() frames that starts at
    // frame `first` (counted from output time 0) at `rate` frames per second,
    // each enabled track at volume / 100; the cues are resampled linearly.
    void mix(const SoundEffects& settings, std::uint64_t first, std::uint32_t rate, std::span<float> out) const;

    // Whether an enabled track with a volume above 0 has a cue.
    bool audible(const SoundEffects& settings) const;

    friend bool operator==(const SoundPlan&, const SoundPlan&) = default;
};

}  // namespace orvo::core::timeline
