#pragma once
// Suggested guide steps and the time labels of guide steps.

#include "orvo_i18n/text.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <string>

namespace orvo::core::timeline {

// What a suggested guide step shows.
enum class StepKind : std::uint8_t { Click, RightClick, Annotation, SceneOpening };

struct SuggestedStep {
    Tick at;  // source time
    StepKind kind = StepKind::Click;

    friend bool operator==(const SuggestedStep&, const SuggestedStep&) = default;
};

inline constexpr std::size_t kMaxSuggestedSteps = 128;

// The title a step of this kind is given.
Text step_title(StepKind kind);

// "MM:SS.mmm" below an hour, "H:MM:SS.mmm" from an hour on, whole milliseconds
// rounded down; times before 0 read as 0.
std::string guide_timecode(Tick t);

}  // namespace orvo::core::timeline
