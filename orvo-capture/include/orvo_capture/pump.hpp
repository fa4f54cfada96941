#pragma once
// While a take records: the screen handler looks at every frame of the
// stream (the first frame's time, the click-response feed, screen activity,
// a captured window's place); the pump turns the session thread's run loop
// in short slices until the take must end, starting the take once the first
// samples are in; the take body starts the stream, runs the pump, ends the
// take's helpers and the stream, and waits for the finished movie.

#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/geometry.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_capture/session_control.hpp"
#include "orvo_capture/snapshot.hpp"
#include "orvo_core/style.hpp"
#include "orvo_platform/screen_frame.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_time/tick.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace orvo::capture {

inline constexpr std::chrono::milliseconds kPumpSlice{8};
inline constexpr std::chrono::seconds kFirstSampleWait{10};
// How long a take waits for the system sound's first samples before it starts without them.
// A sound server renders ahead of time into a sink that a slow client plays into (PulseAudio
// by up to two seconds), and a monitor opened meanwhile is served only after that: the take
// waits for it, so that it opens with sound. A sink that renders nothing (suspended) costs
// this long, and the take then has no system track and its note.
inline constexpr std::chrono::milliseconds kSystemSoundWait{3000};
inline constexpr std::chrono::seconds kFinalizationWait{10};
// The context of a take's failure that a media writer reported (see `Notice::Failed::writer`).
inline constexpr std::string_view kWritingMedia = "writing the recorded media";
inline constexpr Tick kActivityMergeGap{25'401'600'000};  // 0.1 s

// How long a take may still run.
struct TimeLeft {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 10^9

    bool is_zero() const { return seconds == 0 && nanoseconds == 0; }
};

// The take on the host clock (CLOCK_MONOTONIC nanoseconds): from its start to its end.
struct TakeInterval {
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;
    friend bool operator==(const TakeInterval&, const TakeInterval&) = default;
};

// A helper that starts and ends with the take itself (the camera recorder,
// the drawing overlay): begun in list order once the take starts, ended in
// the opposite order once the pump returns. An error of either ends the take.
class TakeCompanion {
public:
    virtual ~TakeCompanion() = default;
    // The take starts at `start_ns`; with a time limit it ends by itself at `deadline_ns`.
    virtual std::expected<void, Error> begin(std::int64_t start_ns, std::optional<std::int64_t> deadline_ns) = 0;
    // The take ended at `end_ns`.
    virtual std::expected<void, Error> end(std::int64_t end_ns) = 0;
};

// The clock of the stream's sample times.
struct SyncClock {
    std::int64_t (*now)() = nullptr;
    bool is_host = true;  // the samples carry host times
};

struct PumpInputs {
    std::optional<TimeLeft> time_left;
    const std::atomic<bool>* cancel = nullptr;
    // Set when the stream ended on its own (the captured window closed): a take that runs
    // ends there as on cancel, one that has not started fails ("selected window is no longer
    // visible"). None: the stream never ends so.
    const std::atomic<bool>* source_ended = nullptr;
    NoticeReceiver* notices = nullptr;
    pointer::Geometry* geometry = nullptr;
    SyncClock clock;
    std::shared_ptr<audio::CaptureAudio> microphone;  // none: no first microphone sample is awaited
    // The system sound: its first samples are awaited for at most `system_sound_wait`.
    std::shared_ptr<audio::CaptureAudio> system_sound;
    std::chrono::nanoseconds system_sound_wait = kSystemSoundWait;
    std::span<TakeCompanion* const> companions;
    session::Control* control = nullptr;
    // One slice of the calling thread's run loop.
    std::function<void(std::chrono::nanoseconds)> turn;
    std::chrono::nanoseconds first_sample_wait = kFirstSampleWait;
};

// Runs until cancel or the time limit once the take has started (its first
// screen frame and, with a microphone, its first microphone sample are in, and
// the system sound's first samples or the end of their wait);
// before that, until cancel ("Recording setup canceled") or the first-sample
// wait ("No samples received from the selected screen or microphone").
std::expected<TakeInterval, Error> pump(const PumpInputs& inputs);

// What the screen handler knows of its take.
struct ScreenHandlerSetup {
    std::optional<std::uint32_t> window;  // a window capture: the recorded window
    RootOrigin origin;                    // for the window's place on the screen
    std::shared_ptr<pointer::Geometry> geometry;
    std::uint32_t width = 0, height = 0;  // output pixels
    bool shows_pointer = false;
    bool camera = false;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    // Every usable frame, for live zoom; empty without it.
    std::function<void(const platform::ScreenFrame&)> live_zoom;
    // Frames at or after the first one, with their take time, while the
    // stream hides the pointer; empty without click response.
    std::function<void(Tick, const platform::ScreenFrame&)> click_response;
};

class ScreenHandler {
public:
    explicit ScreenHandler(ScreenHandlerSetup setup) : setup_(std::move(setup)) {}
    // One frame of the stream; never fails, frames it cannot use are ignored.
    void operator()(const platform::ScreenFrame& frame) const;

private:
    ScreenHandlerSetup setup_;
};

// The time between two screen frames of a take at this quality.
Tick frame_length(core::CaptureQuality quality);

// Whether a frame counts as screen activity: it carries no dirty rectangles,
// or theirs cover at least 1% of the output.
bool is_activity(const platform::ScreenFrame& frame, std::uint32_t width, std::uint32_t height);

// Adds [start, end] to the spans, merged into the last one when that ends no
// more than 0.1 s before it.
void add_activity(std::vector<pointer::ActivitySpan>& spans, Tick start, Tick end);

struct TakeBodyParts {
    platform::ScreenStream* stream = nullptr;
    RecordingOutput* output = nullptr;
    bool stream_hides_pointer = false;
    PumpInputs pump;
    std::chrono::nanoseconds finalization_wait = kFinalizationWait;
    std::optional<TakeInterval> interval;  // set after a successful pump
};

// The take's run: starts the stream (switching the pointer on first when the
// body runs outside an input tap and the stream hides it), pumps, tells the
// control block and the companions that the take ended, stops the stream and
// the movie, and waits for the movie's finish notice.
std::expected<void, Error> run_take_body(bool inside_tap, TakeBodyParts& parts);

}  // namespace orvo::capture
