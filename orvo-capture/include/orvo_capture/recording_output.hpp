#pragma once
// A recorded movie: screen frames (or camera pictures) become an H.264 track in
// an MP4 file as they come. Frames wait in a short queue for the output's own thread,
// which converts them to BT.709 limited-range 4:2:0, encodes and writes them;
// a full queue drops the frame and counts it, so the stream never waits.
// Samples lie on the 1/60000 s grid from the first frame's host time, each
// lasting until the next frame (frames without new pixels add none), the last
// until the stop (or, stopped without a time, for its own frame length). Finishing appends the movie box after the media data, syncs
// the file and sends the finish notice; a failure sends a failure notice.

#include "orvo_capture/notice.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/mp4_encoder.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_platform/screen_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvo::capture {

struct RecordingSettings {
    std::filesystem::path file;  // created new; an existing file is refused
    std::uint32_t width = 0, height = 0;
    std::uint32_t frame_rate = 30;  // of the stream: 30 or 60
    std::size_t queue_frames = platform::kQueuedFrames;  // frames waiting for the encoder at most
    // Keeps beside the file what finishes it after a kill: its first sample's host time and,
    // about every second, the index of the samples written so far (removed once finished).
    bool recoverable = false;
};

// The stream's frames a movie holds at once at most: those in its queue and the one it is
// converting, as a queued frame keeps its block of the stream's pool until it is converted. A
// stream with fewer blocks runs out of them while the queue still has room, so a stall of the
// movie's thread that the queue would absorb drops frames at the stream instead.
inline std::size_t frames_held(const RecordingSettings& settings) { return settings.queue_frames + 1; }

// How the pictures are coded; the screen's defaults unless told.
struct MovieCoding {
    // None: a constant rate factor (the screen). A rate: constant bitrate in kbit/s.
    std::optional<std::uint32_t> bitrate_kbps;
    // Tagged in the track; screen frames are converted as BT.709, camera pictures are
    // written as they come, so a camera movie says BT.601.
    encode::VideoColour colour;
};

// The colour description of camera pictures: BT.601 (SMPTE 170M) throughout, limited range.
inline constexpr encode::VideoColour kCameraColour{6, 6, 6, false};

struct RecordingCounts {
    std::uint64_t written = 0;  // frames that became samples
    std::uint64_t dropped = 0;  // frames refused by a full queue, or not later than the one before
    std::uint64_t refused = 0;  // of those, the ones the full queue refused
};

// The counts as "KEY VALUE" lines (written, queue_dropped, queue_refused), after the screen
// stream's own (platform::counter_lines) in the files tests and benchmarks read.
std::string counter_lines(const RecordingCounts& counts);

class RecordingOutput {
public:
    static constexpr std::uint32_t kTimescale = 60000;
    static constexpr float kRateFactor = 20.0f;
    static constexpr std::uint32_t kKeySeconds = 2;
    // How much of a recoverable movie a kill may cost at most, besides the samples in flight
    // (the encoder's lookahead among them): half a second, so a kill keeps all but about the
    // last second and a half even when the encoder runs behind.
    static constexpr std::int64_t kIndexTicks = kTimescale / 2;
    // Screen pictures the encoder may still be coding when the next frame is taken from the
    // queue: a slice that waits for a CPU then holds up only the rows below it, not the queue.
    static constexpr std::size_t kFramesInFlight = 3;

    // Creates the file, the encoder and the movie header, and starts the thread.
    static std::expected<std::unique_ptr<RecordingOutput>, encode::Error> start(const RecordingSettings& settings,
                                                                              NoticeSender notices,
                                                                              MovieCoding coding = {});

    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;
    // Without a stop the thread ends at once and leaves the file unfinished.
    ~RecordingOutput();

    // Hands over one frame of the stream without waiting. Frames that carry
    // pixels (complete, started) are queued; the others add nothing. False when
    // the frame was dropped: the queue was full or the output had stopped.
    bool push(platform::ScreenFrame frame);
    // The same for one camera picture (its size must be the recording's); the
    // picture is only read.
    bool push(std::shared_ptr<const platform::CameraPicture> picture);
    // The stream stopped at this host time: the queued frames are written, the
    // last sample lasts until then, and the movie is finished. Once only. Without
    // a time the last sample keeps its own frame length.
    void stop(std::optional<std::int64_t> host_time_ns);

    RecordingCounts counts() const;

    struct State;

private:
    explicit RecordingOutput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A host-time difference in nanoseconds on the movie's 1/60000 s grid, rounded to nearest.
std::int64_t grid_ticks(std::int64_t ns);

}  // namespace orvo::capture
