#pragma once
// The recording's annotations (ink strokes drawn live during capture) on the
// timeline: the lane that stacks overlapping annotations in rows, what a
// click or the lane's header asked for, the extra panel height their overlap
// needs, and the body of the inspector's Annotations section.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/ink.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::annotations {

// A source interval of the recording and the lane time at which it begins.
struct LaneSpan {
    core::Trim source;
    Tick at;
};

// One annotation as placed within one lane span.
struct Block {
    std::size_t stroke = 0;  // index in the manifest's strokes
    std::size_t row = 0;     // 0 is the top row
    Tick start;              // lane time of the visible part's start
    Tick release;            // lane time of the release, inside the visible part
    Tick end;                // lane time of the visible part's end
    friend bool operator==(const Block&, const Block&) = default;
};

struct Packed {
    std::vector<Block> blocks;  // span by span, each in stored order
    std::size_t rows = 1;       // the most rows of any span, at least 1
};

// The blocks of every span, rows packed per span: a stroke takes the lowest
// row that no earlier stroke of the span still holds at its visible start.
Packed pack(std::span<const core::InkStroke> strokes, std::span<const LaneSpan> spans);

// The display name of a stroke's tool; a rounded rectangle or an oval whose
// last point was constrained reads as a square or a circle.
std::string tool_label(const core::InkStroke& stroke);

// The time of a stroke's first point, and the time at which its pen was
// lifted (its end when it has none).
Tick start_of(const core::InkStroke& stroke);
Tick release_of(const core::InkStroke& stroke);

// The lane height for a number of rows.
float lane_height(std::size_t rows);

// What the user did on the lane in one frame.
struct LaneAction {
    std::optional<std::pair<std::size_t, Tick>> clicked;  // annotation, seek time in lane time
    std::optional<std::size_t> remove;
    std::optional<bool> visible;  // the header's new visibility

    // Carries the action out after the view drew: the visibility as one style
    // edit, the selection and the seek, then the removal (whose error it returns).
    clip::Result apply(clip::Clip& clip, bool& playing, bool& seeked) const;
};

// Draws the lane (nothing without strokes) over the spans on the view's axis.
LaneAction lane(tk::Ui& ui, const clip::Clip& clip, std::span<const LaneSpan> spans, const timeline::TimeAxis& axis);

// How much taller the timeline panel grows for the deepest overlap (0 without strokes, at most 109).
float extra_height(std::span<const core::InkStroke> strokes);

// Where the playhead goes when an annotation is picked in the inspector: a
// tick before its release within the first kept part that shows it; none
// when the edit removed all of it.
std::optional<Tick> pick_target(const core::Manifest& m, const core::InkStroke& stroke);

// The inspector's Annotations section: pick one, its source times, delete it.
clip::Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing);

}  // namespace orvo::ui::annotations
