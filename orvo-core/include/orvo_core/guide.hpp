#pragma once
// Guide steps: instants of the recording with a title and a note.

#include "orvo_core/edit_model.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::core {

struct GuideStep {
    Tick at;            // source time
    std::string title;  // one line; blank shows a numbered default
    std::string note;   // may hold line feeds

    // The title as shown: the stored title when it holds a character that is
    // not white space, else "<word> <number>".
    std::string display_title(std::uint64_t number, std::string_view word) const;

    friend bool operator==(const GuideStep&, const GuideStep&) = default;
};

// The guide-step list rule against the manifest's duration: at most 128 steps,
// strictly increasing `at` inside [0, duration), printable titles of at most
// 160 characters and notes of at most 2000 (line feeds allowed); else Invalid
// with messages::guide_steps.
std::expected<void, Error> validate_guide_steps(std::span<const GuideStep> steps, Tick duration);

// A step that survives the edit: its index in the step list and its output time.
struct GuideEntry {
    std::size_t index = 0;
    Tick output;

    friend bool operator==(const GuideEntry&, const GuideEntry&) = default;
};

// The steps whose instant lies in a kept span of the edit window, in playing order.
std::vector<GuideEntry> guide_order(const EditView& edit, std::span<const GuideStep> steps);

// The WebVTT chapter text of the guide order; `word` names an untitled step
// ("Step", "Крок"). Invalid with messages::no_guide_steps when no step survives.
std::expected<std::string, Error> guide_chapters(const EditView& edit, std::span<const GuideStep> steps,
                                                 std::string_view word);

ORVO_JSON_CODEC(GuideStep);

}  // namespace orvo::core
