#pragma once
// One take of a recording: the checks, a hidden staging folder beside the
// take folder, the screen stream with its movie and sound, the camera movie,
// the pointer telemetry and click response, the run until stop, time limit
// or failure, then the kept interval all media cover, the speech of the
// microphone beside a camera, the take's project files, a check by loading,
// and the publication under the take folder's name.

#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/live_zoom.hpp"
#include "orvo_capture/pump.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_capture/self_view.hpp"
#include "orvo_capture/session_control.hpp"
#include "orvo_capture/target.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/media.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_time/tick.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::capture {

inline constexpr std::string_view kStagingPrefix = ".orvoplenk-";
// The folder a session of several takes records them into, beside its destination.
inline constexpr std::string_view kTakesPrefix = "OrvoPlenk Takes ";

struct Recording {
    std::vector<std::string> notes;  // warnings, in the language current at the take's end
    Tick duration;                   // the kept length
    std::size_t events = 0;          // telemetry events written
    std::size_t clicks = 0;          // of them, clicks
    bool live_zoom = false;          // live zoom shots were picked
    // What the screen stream did: its ticks, the frames it gave, the changed ticks that found no
    // free block and the compositor's pictures a newer one replaced before a tick took them.
    platform::ScreenStreamCounters stream;
    RecordingCounts movie;  // the screen movie's: frames written, and refused by its full queue
};

// A host time (CLOCK_MONOTONIC nanoseconds) in the time of the screen movie,
// whose time 0 is the first screen frame's host time.
Tick take_tick(std::int64_t host_ns, std::int64_t first_screen_host_ns);

// The part of the take that every medium covers, in screen-movie time.
struct KeptInterval {
    Tick start, end;
    friend bool operator==(const KeptInterval&, const KeptInterval&) = default;
};

// The pump's interval inside the screen movie, narrowed to the camera movie
// and to the microphone track (the others do not bound it), then moved onto
// the screen movie's frame grid (frames every `frame` from its first at 0):
// back to the frame time before its start, or, where the camera or the
// microphone begins after that, on to the next, the end by as much while the
// media last. A render then takes each picture at the moment the take shows it.
// An empty result is "Couldn’t determine a common recording interval".
std::expected<KeptInterval, Error> kept_interval(const TakeInterval& pumped, std::int64_t first_screen_host_ns,
                                                 Tick screen_duration, Tick frame,
                                                 const std::optional<core::CameraTrack>& camera,
                                                 std::span<const core::AudioTrack> audio);

// What a take kept of the frames its rate asks for: a frame for each deadline
// of its stream, less those the stream woke too late for, those a late frame
// overtook, those that found no free block and those the movie's full queue
// refused.
struct FramesKept {
    std::uint64_t kept = 0, expected = 0;
    friend bool operator==(const FramesKept&, const FramesKept&) = default;
};
FramesKept frames_kept(const platform::ScreenStreamCounters& stream, const RecordingCounts& movie);
// Those of the take itself: counted at its end less those counted at its start. The stream's
// start-up before the take's start (its first grab, the wait for the first sound) lies outside
// what the take keeps, whatever it lost.
FramesKept frames_kept_since(const FramesKept& at_start, const FramesKept& at_end);
// The take's note when it lost more than one frame in ten ("Recorded 82 of
// 240 frames: ..."), in the current language; none otherwise.
std::optional<std::string> frames_kept_note(const FramesKept& frames);

// What tests change in a take: how large its sound files may grow.
struct TakeLimits {
    audio::AudioLimits audio;
};

// Records one take into `take_folder` (ending in .orvoplenk, not existing).
// `cancel` ends the take (before its start: "Recording setup canceled");
// `time_left`, when given, ends it by itself. Any failure removes the
// staging folder with everything in it.
std::expected<Recording, Error> record_with_preview(const std::filesystem::path& take_folder,
                                                    std::optional<TimeLeft> time_left, const CaptureTarget& target,
                                                    const Devices& options, const std::atomic<bool>& cancel,
                                                    std::shared_ptr<session::Control> control,
                                                    self_view::PreviewFeed* self_view,
                                                    std::optional<live_zoom::LiveZoom> live_zoom);
// The same with the test's limits.
std::expected<Recording, Error> record_with_limits(const std::filesystem::path& take_folder,
                                                   std::optional<TimeLeft> time_left, const CaptureTarget& target,
                                                   const Devices& options, const std::atomic<bool>& cancel,
                                                   std::shared_ptr<session::Control> control,
                                                   self_view::PreviewFeed* self_view,
                                                   std::optional<live_zoom::LiveZoom> live_zoom,
                                                   const TakeLimits& limits);

}  // namespace orvo::capture
