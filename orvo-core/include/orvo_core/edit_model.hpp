#pragma once
// The edit model: which intervals of the recording reach the output, in which
// order, and how source time and output time map onto each other.
//
// An edit is either a scene list (which alone decides what is kept, in list
// order) or, when that list is empty, the older form of cut points and removed
// intervals. Either way the trim, or the whole recording without one, is the
// edit window that bounds what is kept. The queries assume an edit that passes
// validate_edit; every sum and difference saturates.

#include "orvo_core/error.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace orvo::core {

// How a frame is blended at a scene transition.
struct SceneBlend {
    struct None {
        friend bool operator==(None, None) = default;
    };
    // Toward black when level < 0, toward white when level > 0; |level| is the strength.
    struct Fade {
        float level = 0.0f;
        friend bool operator==(Fade, Fade) = default;
    };
    // Mix in `amount` (0 to 0.5) of the frame at source time `peer`.
    struct Dissolve {
        float amount = 0.0f;
        Tick peer;
        friend bool operator==(Dissolve, Dissolve) = default;
    };
    std::variant<None, Fade, Dissolve> value;

    friend bool operator==(const SceneBlend&, const SceneBlend&) = default;
};

// The blend at source time t inside `current`, a kept span of the edit window,
// given the end of the kept span played before it and the kept span played
// after it (none when it is the first or the last).
SceneBlend blend_in_scene(Tick t, const Scene& current, std::optional<Tick> previous_end, const Scene* following);

// The edit fields of a manifest, borrowed for the queries below.
struct EditView {
    Tick duration;
    std::optional<Trim> trim;
    std::span<const Tick> splits;
    std::span<const Trim> removed;
    std::span<const Scene> scenes;

    // [trim.start, trim.end), or [0, duration) without a trim.
    Trim window() const;

    // The kept spans within [low, high), produced one at a time in output order;
    // the sequence reads the manifest's lists and must not outlive them.
    class KeptSpans {
    public:
        std::optional<Scene> next();

    private:
        friend struct EditView;
        KeptSpans(const EditView& edit, Tick low, Tick high);
        bool next_gap();

        // The lists are borrowed from the manifest, not from the view, so the
        // sequence may outlive a temporary view.
        std::span<const Tick> splits_;
        std::span<const Trim> removed_;
        std::span<const Scene> scenes_;
        Tick low_, high_;
        std::size_t index_ = 0;  // the next scene, or the next removed interval
        Tick cursor_;
        bool tail_done_ = false;
        bool in_gap_ = false;
        Tick gap_start_, gap_end_;
        std::size_t split_next_ = 0, split_end_ = 0;
    };
    KeptSpans scenes_in(Tick low, Tick high) const { return KeptSpans(*this, low, high); }
    KeptSpans kept_spans_in(Tick low, Tick high) const { return scenes_in(low, high); }

    // Every kept span within [0, duration); the trim is not applied.
    std::vector<Scene> all_scenes() const;

    // The range of the kept span of the edit window that holds source time t.
    std::optional<Trim> segment_at(Tick t) const;
    Tick output_time(Tick source) const;
    Tick source_time(Tick output) const;
    Tick edited_duration() const;
    // Walks the kept spans up to t (a loaded project keeps an index for this).
    SceneBlend scene_blend(Tick source) const;

    // The edit rules in their fixed order; the first broken one is the result.
    std::expected<void, Error> validate_edit() const;
};

}  // namespace orvo::core
