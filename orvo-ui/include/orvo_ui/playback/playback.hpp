#pragma once
// The preview's clock: once a frame it moves the edit session's playhead by
// the time that passed on the interface's input clock, keeps it inside a loop
// range, stops at the end of the edit or at a stop point, applies the user's
// play, pause and frame-step requests and a requested range, and keeps the
// audio monitor in step with the playhead. GUI thread only.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/sound/player.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_platform/audio_output.hpp"

#include <expected>
#include <optional>

namespace orvo::ui::playback {

// Repaints while playing come this often (seconds).
inline constexpr double kPlayingRepaint = 0.016;

// Seconds of the input clock as ticks: rounded half away from zero,
// saturated, a non-number 0; never negative.
Tick elapsed_ticks(double seconds);

// Where a position at or past a loop's end lands inside [start, end); a
// loop of no length gives none (the loop ends there).
std::optional<Tick> wrapped(Tick position, Tick start, Tick end);

struct Playback {
    std::optional<Tick> stop_point;
    std::optional<sound::Player> monitor;
    double last_time = 0;
    bool playing = false;
    // The output device new monitors play on; none: the PulseAudio default.
    platform::AudioOutputHost* output = nullptr;

    // Not playing, no stop point, no monitor (its sound stops at once).
    void stop() {
        playing = false;
        stop_point.reset();
        monitor.reset();
    }

    // Once a frame before anything is drawn, with the input time in seconds;
    // `ctx` (when given) is asked for a repaint while playing.
    void advance(clip::Clip& clip, tk::Context* ctx, double now);

    // After the frame's controls were read: the clip's requested range, the
    // play/pause toggle and a frame step, then the monitor. The monitor's
    // error is returned; playback itself goes on.
    std::expected<void, core::AppError> transport(clip::Clip& clip, bool toggle, int step, tk::Context* ctx);

private:
    std::expected<void, core::AppError> keep_monitor(clip::Clip& clip);
};

}  // namespace orvo::ui::playback
