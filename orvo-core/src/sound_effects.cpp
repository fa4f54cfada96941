#include "orvo_core/sound_effects.hpp"

#include "orvo_core/rule_messages.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(TransitionSound,
    json::enumeration<TransitionSound>("TransitionSound", "auto", "silent", "whoosh", "chime"))

ORVO_JSON_DEFINE(EffectTrack, json::record<EffectTrack>("EffectTrack",
    json::defaulted("enabled", &EffectTrack::enabled),
    json::defaulted("volume", &EffectTrack::volume)))

ORVO_JSON_DEFINE(SoundEffects, json::record<SoundEffects>("SoundEffects",
    json::defaulted("clicks", &SoundEffects::clicks),
    json::defaulted("transitions", &SoundEffects::transitions)))

std::expected<void, Error> SoundEffects::validate() const {
    if (clicks.volume <= 100 && transitions.volume <= 100) return {};
    return std::unexpected(Error::invalid(messages::sound_effect_volume));
}

}  // namespace orvo::core
