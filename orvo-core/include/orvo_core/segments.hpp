#pragma once
// Scenes and transitions of the edit.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/sound_effects.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace orvo::core {

// How the output enters a scene.
enum class Transition : std::uint8_t { cut, cross_dissolve, fade_black, fade_white };

// One block of the scene list: a part of the recording kept in the output.
struct Scene {
    Trim bounds;  // the scene's source; range lies inside it
    Trim range;   // the part of the source the scene plays
    bool hide_cursor = false;
    Transition transition = Transition::cut;
    TransitionSound transition_sound = TransitionSound::auto_;
    std::uint16_t transition_ms = 400;  // half before and half after the cut

    // The scene rule within a duration: range then bounds by the trim rule,
    // then range inside bounds and 50 <= transition_ms <= 2000
    // (messages::trim, messages::scene_bounds).
    std::expected<void, Error> validate(Tick duration) const;

    // Cuts scenes[index] in two at `at`, strictly inside its range; the second
    // half is entered by a cut with the automatic sound. Fails with
    // messages::unknown_scene or messages::split_outside_scene and then leaves
    // the list unchanged.
    static std::expected<void, Error> split(std::vector<Scene>& scenes, std::size_t index, Tick at);

    friend bool operator==(const Scene&, const Scene&) = default;
};

ORVO_JSON_CODEC(Transition);
ORVO_JSON_CODEC(Scene);

}  // namespace orvo::core
