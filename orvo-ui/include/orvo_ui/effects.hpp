#pragma once
// The click-sound and transition-sound lanes at the bottom of both timeline
// views, the on/off and volume controls of the inspector's audio section, and
// how many of the two lanes the timeline shows.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/sound_effects.hpp"
#include "orvo_core/timeline/project.hpp"

#include <cstddef>
#include <optional>

namespace orvo::ui::effects {

// Height of one lane's row.
inline constexpr float kLaneHeight = 26;

// The colour of an enabled lane; a switched-off lane takes the weak text colour.
inline constexpr tk::Color32 kLaneColor{123, 160, 152, 255};
// The cue blocks: the lane colour with every channel scaled by 0.65.
tk::Color32 block_color(tk::Color32 lane);

// Which of the two lanes the project shows: clicks when the recording has a
// click or click sounds are on; transitions when there is more than one
// scene, a split or a removed span, or transition sounds are on.
struct Shown {
    bool clicks = false;
    bool transitions = false;
};
Shown shown(const core::timeline::Project& project);
std::size_t lane_count(const core::timeline::Project& project);

// Draws the shown lanes, each a header with its on/off toggle (flipping the
// flag of `effects`, the caller's working copy) and its cues on the axis
// from `left`, `width` points wide. `playhead` is recording time in the
// source lanes view (where the lanes draw it), output time otherwise. A
// click or drag on a lane gives the time under the pointer, on the view's axis.
std::optional<Tick> lanes(tk::Ui& ui, const core::timeline::Project& project, core::SoundEffects& effects, bool source_view,
                          Tick playhead, float left, float width);

// The inspector's check boxes and volume sliders; a change is one edit.
clip::Result controls(tk::Ui& ui, clip::Clip& clip);

}  // namespace orvo::ui::effects
