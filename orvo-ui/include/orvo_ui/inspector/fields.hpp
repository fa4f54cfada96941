#pragma once
// The field builders the inspector's sections share: a time in seconds within
// bounds, the three fields of the automatic zoom setting, and the choice of
// the selected audio track. Immediate-mode: called every frame, they report
// a change in the same call.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/auto_zoom.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvo::ui::inspector {

// The least distance neighbouring times keep (or the whole length, when shorter).
inline constexpr Tick kLeastGap{Tick::TICKS_PER_SECOND / 1000};

// A seconds value as ticks: rounded half away from zero, saturated (a
// non-number gives 0), then clamped to min..max.
Tick ticks_in_bounds(double seconds, Tick min, Tick max);

// The stored value of a shown one: shown x factor rounded half away from zero, clamped to 0..65,535.
std::uint16_t stored_value(double shown, double factor);

// One full-width row editing `value` as seconds with three decimals between
// min and max; the new value when the user changed it in this frame. The
// result always lies within min..max, typed text included.
std::optional<Tick> seconds_field(tk::Ui& ui, const std::string& label, Tick value, Tick min, Tick max);

// Maximum zoom, then the hold times after mouse movement and after typing; edits in place.
void auto_zoom_fields(tk::Ui& ui, core::AutoZoomSettings& settings);

// The drop-down of the session's selected audio track (nothing without
// tracks); a selection past the last track is cleared first.
void select_audio_track(tk::Ui& ui, clip::Clip& clip);

}  // namespace orvo::ui::inspector
