#pragma once
// The scene questions of every frame, answered without walking the scene list:
// the kept spans of the edit window in playing order with a search by start
// time, and the source intervals where a scene hides the pointer, merged.
// Built from the edit fields of a manifest and rebuilt whenever they change.

#include "orvo_core/edit_model.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <vector>

namespace orvo::core::timeline {

class SceneIndex {
public:
    SceneIndex() = default;

    static SceneIndex build(const EditView& edit);

    // Equal to edit.scene_blend(t) of the edit the index was built from.
    SceneBlend blend_at(Tick t) const;
    // Whether a scene with hide_cursor set has a range holding t.
    bool hides_cursor(Tick t) const;

    friend bool operator==(const SceneIndex&, const SceneIndex&) = default;

private:
    // The position in kept_ of the first kept span holding t, or kept_.size().
    std::size_t kept_at(Tick t) const;

    std::vector<Scene> kept_;            // kept spans of the edit window, in playing order
    std::vector<Tick> starts_;           // kept_'s starts, increasing, when the spans are disjoint
    std::vector<std::uint32_t> by_start_;  // the position in kept_ of each entry of starts_
    bool disjoint_ = true;               // else kept_ is searched in order
    std::vector<Trim> hidden_;           // disjoint, increasing, none empty
};

}  // namespace orvo::core::timeline
