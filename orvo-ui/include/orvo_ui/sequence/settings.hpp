#pragma once
// The inspector's Clip section: the scene under the playhead (its place in
// the order, its cursor flag, its in and out points, its incoming transition)
// and the trim of the whole recording.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace orvo::ui::sequence {

// The recording trim's bounds: the trim, or the whole recording.
core::Trim trim_bounds(const core::Manifest& manifest);

// The indices of the scenes whose range overlaps the trim bounds, in list order.
std::vector<std::size_t> listed_scenes(const std::vector<core::Scene>& scenes, core::Trim bounds);

// The index of the first scene containing the source time of the playhead
// (its output time at most one tick before the end of the edit).
std::optional<std::size_t> scene_at_playhead(const core::Manifest& manifest, const std::vector<core::Scene>& scenes,
                                             Tick playhead);

// The bounds of a scene's in and out points inside the trim bounds.
struct InOutBounds {
    Tick a, b;  // the usable interval
    Tick gap;   // the least distance between in and out: min(1 ms, current length)
};
InOutBounds in_out_bounds(const core::Scene& scene, core::Trim trim);

// The scene list with scene `index` replaced by `edited` and moved to `target`.
std::vector<core::Scene> moved(std::vector<core::Scene> scenes, std::size_t index, std::size_t target,
                               const core::Scene& edited);

// The section body.
clip::Result settings(tk::Ui& ui, clip::Clip& clip);

}  // namespace orvo::ui::sequence
