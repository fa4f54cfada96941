#pragma once
// The lane of one canvas element in the sequence view: one block per placed
// scene the element's range touches, its body dragged to move the element in
// time, its first and last edges dragged to change the start or the end. The
// element is a working copy; it changes in the frame in which a drag ends.

#include "orvo_ui/sequence/view.hpp"

#include "orvo_core/graphics.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvo::ui::sequence::graphic_lane {

// What a drag on a block holds: the body, or one of the element's ends.
enum class Zone : std::uint8_t { Body = 0, Start = 1, End = 2 };

// One block of the element on the axis.
struct Block {
    const Placed* scene = nullptr;
    float x0 = 0, x1 = 0;
    bool starts = false;  // the element starts in this block: it has a start edge
    bool ends = false;    // it ends in this block: it has an end edge
    float edge = 0;       // width of an edge zone: min(block width / 4, 7)
};
std::vector<Block> blocks(std::span<const Placed> placed, const timeline::TimeAxis& axis, core::Trim range);

// The range after dragging a zone by `delta` (recording time) in a recording
// of `duration`: a move keeps the length inside 0 .. duration, an edge keeps
// at least 1 ms (or the length, when shorter already).
core::Trim dragged(core::Trim range, Zone zone, Tick delta, Tick duration);

// The header's icon for the element's kind.
std::uint16_t icon_of(const core::GraphicKind& kind);

// Draws the lane of element `j`; the output time to seek to when the element
// was clicked or a drag on it began.
std::optional<Tick> show(tk::Ui& ui, const clip::Clip& clip, std::span<const Placed> placed, const timeline::TimeAxis& axis,
                         std::size_t j, core::Graphic& element);

}  // namespace orvo::ui::sequence::graphic_lane
