#pragma once
// Pure caption arithmetic under the transcript and timing editors: the caption
// pieces the edited video shows, evenly spread word onsets, joining two
// captions, cutting one at a text position and moving one to new bounds.
// Results still go through the session's caption rules when applied.
//
// Tick sums and differences saturate; products of ticks and counts are formed
// in 128 bits and truncated toward zero. A word is a maximal run of characters
// outside White_Space; character positions count Unicode scalar values.

#include "orvo_core/captions.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace orvo::ui::captions::operations {

// The longest text a caption may get from a join.
inline constexpr std::size_t kMaxTextChars = 500;

// One piece of a caption inside one kept run of the edit (touching kept spans
// joined). (index, offset) names the piece.
struct Entry {
    core::Trim span;    // the kept run in source time
    core::Trim edited;  // the piece in output time
    std::size_t index = 0;
    Tick offset;  // output time at which `span` begins

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Every caption piece of the edit, in output order.
std::vector<Entry> entries(const core::Manifest& manifest);

// Onsets spread evenly over the caption, one per word, relative to its start.
std::vector<Tick> word_times(const core::Caption& caption);

// The two captions as one (texts joined by one space), or nothing when they
// overlap or the text would exceed kMaxTextChars characters.
std::optional<core::Caption> merged(const core::Caption& first, const core::Caption& second);

// The caption cut before character `cursor` of its text, or nothing when a
// side would hold no word or the caption is shorter than two ticks.
std::optional<std::pair<core::Caption, core::Caption>> split(const core::Caption& caption, std::size_t cursor);

// The caption moved to start..end with its word onsets kept in place in
// source time (pinned into the new range).
core::Caption retime(const core::Caption& caption, Tick start, Tick end);

}  // namespace orvo::ui::captions::operations
