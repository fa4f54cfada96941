#pragma once
// A recorded take becomes a project folder: its telemetry file and a fresh
// project.json are written into the staging folder, which is then moved onto
// its final name in one rename that never replaces anything.

#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/live_zoom.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/media.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_time/tick.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orvo::capture {

// What a take hands over to be saved.
struct TakeContents {
    Tick screen_duration;  // of the folder's screen.mp4
    Tick start, end;       // the kept interval
    std::vector<core::Event> events;
    std::vector<core::AudioTrack> audio;
    std::optional<core::CameraTrack> camera;
    std::vector<live_zoom::Shot> shots;
    core::InkStrokes strokes;
    core::PresenterCues presenter;
};

// A project made from finished movies (an import, a stitch): a recording of that duration kept
// whole with these audio tracks and nothing else.
TakeContents whole_movie(Tick duration, std::vector<core::AudioTrack> audio);
// Its options: automatic zoom at its defaults, every capture option off.
Devices whole_movie_options();

// The manifest of a new recording with these zoom keyframes; the options
// give the camera background, automatic zoom, click sounds and ripples, the
// quality and the presenter mode.
core::Manifest take_manifest(const TakeContents& take, std::vector<core::ZoomKeyframe> zoom, const Devices& options);

// Writes telemetry.jsonl (one compact event a line) and project.json into
// the folder. A failure leaves what was written; the caller owns the folder.
std::expected<void, Error> save_project(const std::filesystem::path& folder, const TakeContents& take,
                                        const Devices& options);

// Syncs every file of the staged folder and the folder itself, renames it
// onto the destination only when nothing is there (never replacing, with no
// fallback where the file system cannot promise that), then syncs the
// destination's parent. Errors carry the context "publishing captured project";
// on failure both folders are as they were.
std::expected<void, Error> publish_bundle(const std::filesystem::path& staged, const std::filesystem::path& destination);

// The length of a recorded movie's video track.
std::expected<Tick, Error> movie_duration(const std::filesystem::path& path);

// Whether this process may record the screen; asks nobody.
bool has_screen_access();

}  // namespace orvo::capture
