#pragma once
// The sequence view: the edited result in output time. A ruler, the screen
// lane with the scene blocks, the annotation lane, the camera rows, the zoom
// row, the captions row and a lane per canvas element, the playhead and the
// transition markers. Gestures change working
// copies during the call; the changed parts are committed at its end, one
// edit entry point each, in a fixed order.

#include "orvo_ui/annotations/annotations.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/track_header.hpp"

#include <optional>
#include <vector>

namespace orvo::ui::sequence {

// One scene at its place in output time.
struct Placed {
    Tick source_start;
    Tick source_end;  // exclusive
    std::size_t scene_index = 0;  // in Manifest::all_scenes
    Tick output_start;
    Tick length() const { return source_end - source_start; }
    friend bool operator==(const Placed&, const Placed&) = default;
};

// The scenes that overlap the trim window, one after the other from 0.
std::vector<Placed> place(const std::vector<core::Scene>& scenes, core::Trim window);
// The manifest's trim, else the whole recording.
core::Trim trim_window(const core::Manifest& m);

// What the rows of one call ask to change, applied at its end.
struct Pending {
    std::optional<std::pair<std::vector<core::Scene>, Tick>> scenes;  // with the source time to keep the playhead at
    std::optional<Tick> seek;
    std::optional<inspector::Section> section;
    std::optional<Tick> selected_step;
    std::optional<std::size_t> key_candidate;
    std::optional<float> drop_marker;
    std::optional<std::pair<std::size_t, bool>> camera_flip;  // camera row, new value
    std::optional<std::size_t> camera;
    std::optional<bool> captions_hidden;
    bool clear_selected_audio = false;  // a sound-effect lane took the playhead
    std::optional<std::size_t> selected_graphic;
    annotations::LaneAction ink;  // applied after the other commits
    std::optional<std::size_t> selected_audio;  // of an audio block
};

// The working copies of one call and what its rows asked for.
struct Edits {
    core::Style style;
    core::SoundEffects effects;
    Pending pending;
    std::optional<std::vector<core::Graphic>> graphics;  // the element lanes' working list
    std::optional<std::vector<core::AudioTrack>> audio;  // the track list when the audio rows changed it
};
// The end of a call: each changed part through its edit entry point, in the
// fixed order; the first error ends the commits (the earlier ones stay, the
// seek and the selections after it are dropped).
clip::Result commit(clip::Clip& clip, Edits edits, bool& playing, bool& seeked, const timeline::media_rows::MediaRows& rows);

// A row of the view: the header (sensing nothing) and the lane right of it,
// sensing clicks and drags; 34 points high for the screen and cameras, else 24.
struct Row {
    tk::Rect lane;
    tk::Response response;
};
Row track_row(tk::Ui& ui, track_header::Kind kind, const std::string& label, bool& enabled, std::uint32_t lane_id);
// The lane colour under a row's lane, corner radius 3.
void lane_background(tk::Ui& ui, const tk::Rect& lane);

// Draws the view; the first error of an edit entry point ends the commits.
clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing, bool& seeked, const timeline::media_rows::MediaRows& rows);

}  // namespace orvo::ui::sequence
