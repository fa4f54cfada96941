#pragma once
// Sound-effect settings: the click and transition cue tracks and the per-scene
// transition sound.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"

#include <cstdint>
#include <expected>

namespace orvo::core {

// Which cue a scene's incoming transition plays; `auto_` picks it from the transition kind.
enum class TransitionSound : std::uint8_t { auto_, silent, whoosh, chime };

struct EffectTrack {
    bool enabled = false;
    std::uint8_t volume = 70;  // percent of the cue's full level, valid 0 to 100

    friend bool operator==(const EffectTrack&, const EffectTrack&) = default;
};

struct SoundEffects {
    EffectTrack clicks;
    EffectTrack transitions;

    // The volume rule: both volumes at most 100, else Invalid with messages::sound_effect_volume.
    std::expected<void, Error> validate() const;

    friend bool operator==(const SoundEffects&, const SoundEffects&) = default;
};

ORVO_JSON_CODEC(TransitionSound);
ORVO_JSON_CODEC(EffectTrack);
ORVO_JSON_CODEC(SoundEffects);

}  // namespace orvo::core
