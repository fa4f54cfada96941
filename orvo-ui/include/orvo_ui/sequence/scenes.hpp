#pragma once
// The scene blocks of the screen lane: selection, reordering and trimming by
// dragging, the transition markers on the boundaries, and the scene order
// buttons of the inspector's scene panel.

#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_ui/sequence/view.hpp"

#include <span>

namespace orvo::ui::sequence {

// What a block shows for its width: no label up to 26 points, the number up
// to 80, "Scene n" above; the duration above 190.
enum class BlockLabel : std::uint8_t { None, Number, Named };
BlockLabel block_label(float width);
bool shows_duration(float width);

// The scene list after dropping the block of `scene_index` into slot `slot`
// of the placed scenes (none when the slot is the block's own place `n` or the next).
std::optional<std::vector<core::Scene>> reordered(const std::vector<core::Scene>& scenes, std::span<const Placed> placed,
                                                  std::size_t n, std::size_t slot);

// The range of a placed scene after dragging its left or right edge by `delta`.
struct Trimmed {
    core::Trim range;
    Tick change;
};
Trimmed trimmed(const core::Scene& scene, const Placed& placed, core::Trim window, bool left_edge, Tick delta);

// The preview stretch around the boundary before placed scene `incoming` (output time).
std::pair<Tick, Tick> preview_range(std::span<const Placed> placed, std::size_t incoming, const core::Scene& scene);

struct SceneLane {
    std::span<const Placed> placed;
    const std::vector<core::Scene>* scenes = nullptr;
    core::Trim window;
    timeline::TimeAxis axis;
    tk::Rect lane;
    std::optional<std::size_t> current;  // scene index
    bool screen_shown = true;
    const filmstrip::Strip* strip = nullptr;  // the screen's thumbnails, painted while it is shown
};

// The blocks, their gestures and the drop marker.
void scene_blocks(tk::Ui& ui, const SceneLane& lane, bool& playing, Pending& pending);
// The transition markers, after the playhead.
void transition_markers(tk::Ui& ui, const SceneLane& lane, clip::Clip& clip, core::SoundEffects& effects, bool& playing,
                        Pending& pending);

// The inspector's "Move earlier" and "Move later" for the scene at position
// `p` of `order` (the indices of the placed scenes): a click sets `target`.
void order_buttons(tk::Ui& ui, std::size_t p, std::span<const std::size_t> order, std::size_t& target);

}  // namespace orvo::ui::sequence
