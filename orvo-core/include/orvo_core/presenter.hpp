#pragma once
// Presenter cues (the recorded material of presenter focus) and the presenter mode.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/shared.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvo::core {

enum class PresenterMode : std::uint8_t { off, auto_, shortcut };

struct PresenterCues {
    // Speech of the main microphone recording in its own media time; absent
    // means no detection ran, empty means no speech was found.
    std::optional<Shared<std::vector<Trim>>> speech;
    // Speech of each further microphone recording, keyed by its asset path.
    Shared<std::map<std::string, std::vector<Trim>>> take_speech;
    // Source-time intervals in which the screen visibly changed.
    Shared<std::vector<Trim>> motion;
    // Source times at which the presenter shortcut was used.
    Shared<std::vector<Tick>> marks;

    // Interval lists first (motion up to duration, then speech and every
    // take_speech list without upper limit): inside the limit, non-empty, not
    // overlapping (messages::presenter_intervals); then the marks: inside
    // [0, duration] and strictly increasing (messages::presenter_marks).
    std::expected<void, Error> validate(Tick duration) const;

    friend bool operator==(const PresenterCues&, const PresenterCues&) = default;
};

ORVO_JSON_CODEC(PresenterMode);
ORVO_JSON_CODEC(PresenterCues);

}  // namespace orvo::core
