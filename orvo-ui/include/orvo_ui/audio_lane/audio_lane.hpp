#pragma once
// One audio track drawn as a block of a sound lane: its body, its waveform,
// and the gestures on it (a click or scrub that moves the playhead, a drag
// that moves the track, drags of its edges that trim it). The owning view
// places the block and applies what it returns.

#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/waveform/waveform.hpp"

#include "orvo_core/media.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::audio_lane {

inline constexpr std::size_t kMaxColumns = 2'048;

struct Colours {
    tk::Color32 body, light, centre;
};
Colours colours(bool muted);

enum class Edge : std::uint8_t { Body = 0, Start = 1, End = 2 };

// The track's values when a drag began.
struct Drag {
    Tick at, offset, length;  // length: for an end-edge drag, end - at
    float x = 0;
    Edge edge = Edge::Body;
};

struct Slice {
    tk::Rect rect;
    Tick start, end;  // the visible part of the track on the lane's axis
    double seconds_per_point = 0;
    Tick limit;
    bool selected = false;
    bool movable = false;

    struct Result {
        std::optional<Tick> seek;  // from start
        std::optional<core::AudioTrack> changed;
        bool clicked = false;
    };
    Result show(tk::Ui& ui, std::uint32_t id, const core::AudioTrack& track, const waveform::Waveform* wave) const;

    // --- The pieces of show, for its callers and tests.
    bool start_visible(const core::AudioTrack& track) const { return start == track.at; }
    bool end_visible(const core::AudioTrack& track) const { return end == (track.at + track.length).min(limit); }
    // The zone under x (the start zone wins where both apply).
    Edge edge_at(float x, const core::AudioTrack& track) const;
    // The playhead request of a pointer at x, from start.
    Tick seek_at(float x) const;
    // The track as a drag from d.x to x leaves it.
    core::AudioTrack dragged(const Drag& d, const core::AudioTrack& track, float x) const;
};

// One waveform bar: its centre x and half height.
struct Bar {
    float x = 0, half = 0;
};
// The bars of the waveform over the visible part [left, right] of the slice;
// bars of half height 0.4 points or less are left out.
std::vector<Bar> bars(const Slice& slice, float left, float right, const core::AudioTrack& track,
                      const waveform::Waveform& wave);
// The largest peak of the frames of file time t0..t1 (0 for none).
std::uint16_t peak_between(const waveform::Waveform& wave, Tick t0, Tick t1);

// Ticks of a number of points at a scale, rounded.
Tick ticks_of(double points, double seconds_per_point);

}  // namespace orvo::ui::audio_lane
