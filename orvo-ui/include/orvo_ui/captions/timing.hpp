#pragma once
// The caption timing editor under the active transcript row: the waveform
// around the caption with its span and two handles to drag its start and
// end, and the "Source in" / "Source out" fields. It changes nothing itself:
// a moved boundary comes back as a retimed copy of the caption.

#include "orvo_ui/captions/operations.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"

#include <optional>
#include <utility>

namespace orvo::ui::captions::timing {

inline constexpr Text kStripHint{"Перетягуйте краї виділення, щоб змінити межі репліки.",
                                 "Drag the selection handles to adjust the caption boundaries."};
inline constexpr Text kNoWaveform{"Для цієї репліки немає звукової хвилі.", "No audio waveform for this caption."};

inline constexpr float kStripHeight = 48;
inline constexpr float kMarginX = 6;
inline constexpr float kMarginY = 3;
inline constexpr float kCatch = 9;

// The drag in progress, kept in the interface's temporary data.
struct Drag {
    core::Caption caption;
    core::Trim view;
    bool start_edge = false;
};

// How far caption `index` may move: the previous caption's end (0 for the
// first), the next one's start (the duration for the last) and its least length.
struct Bounds {
    Tick previous_end, next_start, least;
};
Bounds bounds(const core::Manifest& manifest, std::size_t index);

// The time shown around a caption s..e inside the kept span lo..hi: 0.35 of its
// length on each side, at least 0.35 s and at most 2 s, not past the span.
core::Trim window(core::Trim caption, Tick lo, Tick hi);

// The track whose waveform the strip shows: the transcription source when it
// overlaps the window, else the first unmuted microphone track, the first
// microphone track, the first unmuted track, the first track among those
// that overlap. `run_offset` is the output time at which the span lo begins.
std::optional<std::size_t> waveform_track(const core::Manifest& manifest, std::optional<std::size_t> selection,
                                          core::Trim window, Tick lo, Tick run_offset);

// Which handle a press at x catches: true the start, false the end; none
// when neither lies within the catch distance (the nearer one, the start on a tie).
std::optional<bool> caught(float x, std::optional<float> start_x, std::optional<float> end_x);

// The range while dragging to time t from the drag's stored range.
core::Trim dragged(const Drag& drag, Tick t, const Bounds& b);

// The strip and the two fields for the entry; the retimed caption when a
// boundary moved in this frame.
std::optional<core::Caption> show(tk::Ui& ui, clip::Clip& clip, const operations::Entry& entry);

}  // namespace orvo::ui::captions::timing
