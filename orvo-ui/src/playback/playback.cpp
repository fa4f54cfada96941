// The preview's clock and its audio monitor.

#include "orvo_ui/playback/playback.hpp"

#include <cmath>
#include <limits>

namespace orvo::ui::playback {

namespace {

Tick end_of_edit(const clip::Clip& clip) { return clip.project.manifest.edited_duration(); }

}  // namespace

Tick elapsed_ticks(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return Tick{0};
    return Tick::from_seconds(seconds);
}

std::optional<Tick> wrapped(Tick position, Tick start, Tick end) {
    const Tick length = end - start;
    if (length <= Tick{0}) return std::nullopt;
    const Tick past = position - end;
    // Both are non-negative here, so the remainder is too.
    return start + Tick{past.value % length.value};
}

void Playback::advance(clip::Clip& clip, tk::Context* ctx, double now) {
    if (!playing) {
        last_time = now;
        return;
    }
    Tick end = end_of_edit(clip);
    if (stop_point && *stop_point < end) end = *stop_point;
    const Tick position = clip.playhead + elapsed_ticks(now - last_time);
    bool ended = false;
    if (clip.loop_range) {
        const auto [start, loop_end] = *clip.loop_range;
        if (position < loop_end) {
            clip.seek_output(position.max(start));
        } else if (const auto inside = wrapped(position, start, loop_end)) {
            clip.seek_output(*inside);
            monitor.reset();
        } else {
            // A loop of no length: the loop ends, playback goes on from its place.
            clip.loop_range.reset();
            clip.seek_output(loop_end);
            monitor.reset();
        }
    } else if (position < end) {
        clip.seek_output(position);
    } else {
        clip.seek_output(stop_point ? (end - Tick{1}).max(Tick{0}) : end);
        ended = true;
    }
    if (ended) {
        playing = false;
        stop_point.reset();
        monitor.reset();
    }
    if (ctx) ctx->request_repaint_after(kPlayingRepaint);
    last_time = now;
}

std::expected<void, core::AppError> Playback::transport(clip::Clip& clip, bool toggle, int step, tk::Context* ctx) {
    // 1. A range asked for by the timeline.
    if (clip.play_range) {
        const auto [start, end] = *clip.play_range;
        clip.play_range.reset();
        stop();
        clip.loop_range.reset();
        clip.seek_output(start);
        stop_point = end;
        playing = true;
        if (ctx) ctx->request_repaint();
    }
    // 2. Play or pause.
    if (toggle) {
        clip.loop_range.reset();
        stop_point.reset();
        if (!playing && clip.playhead >= end_of_edit(clip)) clip.seek_output(Tick{0});
        playing = !playing;
        if (ctx) ctx->request_repaint();
    }
    // 3. A frame step pauses.
    if (step != 0) {
        playing = false;
        clip.step(step);
    }
    // 4. A seek out of the loop ends it; inside it, the loop wins over a stop point.
    if (clip.loop_range) {
        const auto [start, end] = *clip.loop_range;
        if (clip.playhead < start || clip.playhead >= end)
            clip.loop_range.reset();
        else
            stop_point.reset();
    }
    // 5.
    if (!playing) {
        clip.loop_range.reset();
        stop_point.reset();
        monitor.reset();
        return {};
    }
    return keep_monitor(clip);
}

std::expected<void, core::AppError> Playback::keep_monitor(clip::Clip& clip) {
    // 6. The cues as the project sets them; a range plays without its transition cue.
    core::SoundEffects effects = clip.project.manifest.sound_effects;
    if (stop_point) effects.transitions.enabled = false;
    if (!clip.project.has_audio() && !clip.project.sounds->audible(effects)) {
        monitor.reset();
        return {};
    }
    // 7. The monitor ends where the loop or the range does.
    std::optional<Tick> end;
    if (clip.loop_range)
        end = clip.loop_range->second;
    else if (stop_point)
        end = stop_point;
    if (!monitor || !monitor->matches(clip.project, clip.playhead, effects, end)) {
        auto started = output ? sound::Player::monitor(clip.project, clip.playhead, std::nullopt, effects, end, *output)
                              : sound::Player::monitor(clip.project, clip.playhead, std::nullopt, effects, end);
        if (!started) return std::unexpected(std::move(started.error()));
        monitor.reset();
        monitor.emplace(std::move(*started));
    }
    return monitor->check();
}

}  // namespace orvo::ui::playback
