#pragma once
// The "Original recording" view: the whole recording in source time, from 0
// to its duration whatever has been cut. A ruler, the screen lane with the
// trimmed range, the removed spans and the cut points, the zoom lane with the
// keyframes, the playhead, scrubbing and the two trim handles; then the
// lanes that share its time axis: annotations, camera rows, the sound rows
// of the tracks not on the sequence, and the sound-effect lanes.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::timeline {

namespace source {

// The right margin of the time axis: the width of a vertical scroll bar (at
// least 12) when the project has audio tracks, so that the axis lines up with
// the scrolled sound rows; else 12.
float right_margin(bool has_audio, float scroll_bar_width);

// The ruler's step in seconds for a recording of `duration` seconds drawn
// `width` points wide, its duration label `label_width` wide: 1, 2 or 5
// times a power of ten, the first at least the duration over the labels
// that fit at max(label_width + 20, 92) points apart.
double ruler_step(double duration, float width, float label_width);

// A tick's label: no decimals for steps of a second or more, one down to a
// tenth, three below.
std::string tick_label(double seconds, double step);

// One ruler line: its time, x and, when it fits left of the duration label, its text.
struct RulerTick {
    double seconds = 0;
    float x = 0;
    std::optional<std::string> label;
};
// The ticks inside the visible x range; `text_width` measures a label.
std::vector<RulerTick> ruler_ticks(const TimeAxis& axis, double step, float visible_left, float visible_right,
                                   float duration_label_width, const std::function<float(const std::string&)>& text_width);

// The source spans the edit leaves out, in time order: the complement in 0 ..
// duration of the kept spans within the trim (so also before and after it).
std::vector<core::Trim> removed_spans(const core::Manifest& m);
// The starts of the kept spans within the trim, in time order.
std::vector<Tick> kept_starts(const core::Manifest& m);

// The keyframe nearest in x to the pointer (the earlier on equal distance),
// when it lies within 10 points.
std::optional<std::size_t> nearest_key(const std::vector<core::ZoomKeyframe>& keys, const TimeAxis& axis, float pointer_x);

// The trim after dragging one handle to `t`: the start stays at least the
// smaller of 1 ms and the duration before the end, the end as far after the start.
core::Trim dragged_trim(core::Trim trim, Tick duration, bool start_handle, Tick t);

}  // namespace source

// Draws the view into the frame's scrolled content; the first error of an edit.
clip::Result source_lanes(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, const media_rows::MediaRows& rows);

}  // namespace orvo::ui::timeline
