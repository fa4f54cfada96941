#pragma once
// A voice-over take: the microphone recorded on the worker "orvo-voiceover"
// while the edit plays, from the playhead to the end of the edit or over the
// range of an audio track being re-recorded; then the recording becomes that
// audio track. The take lives on the GUI thread; the worker shares only the
// stop flag, the start channel and the repaint callback.

#include "orvo_ui/channel.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/sound/player.hpp"
#include "orvo_ui/voiceover/input.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_time/tick.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvo::ui::voiceover {

inline constexpr const char* kNoProject = "No active project";
inline constexpr const char* kNoFolder = "Missing project directory";
inline constexpr const char* kMissingProject = "Missing voiceover project";
inline constexpr const char* kMissingName = "Missing WAV name";
inline constexpr Text kTrackChanged{"Доріжку змінено під час обробки. Повторіть дію.",
                                    "The track changed during processing. Try again."};
inline constexpr Text kFreeLane{"Для обробленої копії потрібна одна вільна звукова доріжка.",
                                "Free one audio lane for the processed copy."};
inline constexpr Text kTrackName{"Озвучення", "Voiceover"};
// A project holds at most this many audio tracks.
inline constexpr std::size_t kMaxAudioTracks = 16;
// The frame logic looks at a running take this often (seconds).
inline constexpr double kRepaintSeconds = 0.016;

// The track a take replaces: its index and the asset it had when the take
// began, so a track moved or swapped meanwhile is never overwritten.
struct Replaced {
    std::size_t index = 0;
    std::string asset;
};

// Records into the project folder; the microphone's capture by default.
using Capture = std::function<std::expected<input::Recorded, core::AppError>(
    const std::filesystem::path& folder, const std::optional<std::string>& microphone, Tick max_duration,
    const std::atomic<bool>& stop, const input::StartSender& started)>;

class Take {
public:
    // Starts a take on the open session: a new track (`rerecord` none) from
    // the playhead (0 when it is at the end) to the end of the edit, or the
    // range of the edit that audio track `rerecord` covers. On success the
    // playhead is at the take's start; the caller has stopped playback.
    // `repaint` is called from the worker when it ends.
    static std::expected<Take, core::AppError> begin(clip::Clip* clip,
                                                     const std::optional<std::filesystem::path>& folder,
                                                     std::optional<std::size_t> rerecord,
                                                     std::optional<std::string> microphone,
                                                     std::function<void()> repaint, Capture capture = input::capture);

    Take(Take&&) noexcept = default;
    Take& operator=(Take&& other) noexcept;
    // Sets the stop flag and waits for the worker (which polls it every 20
    // ms); a result not taken is thrown away with its file.
    ~Take();

    Tick start() const { return start_; }
    Tick end() const { return end_; }
    const std::optional<Replaced>& target() const { return target_; }
    // Capture has begun (its start instant arrived) and the take was not asked to stop.
    bool recording() const { return started_.has_value() && !stopping(); }
    bool started() const { return started_.has_value(); }
    bool stopping() const { return stop_->load(); }
    // The flag the capture watches.
    std::shared_ptr<std::atomic<bool>> stop_flag() const { return stop_; }
    bool worker_finished() const { return state_->done.load(std::memory_order_acquire); }
    const std::optional<sound::Player>& monitor() const { return monitor_; }

    // Finish: the stop flag set and the monitor dropped; the worker then ends
    // and the frame logic adds what was recorded. Also what a close request
    // and a frame error do to a running take.
    void finish();

    // The frame logic's look at the take. While it goes on: takes the start
    // instant, starts the monitor (a failure's message goes to `status`),
    // moves the playhead and asks for a repaint; none is returned. Once the
    // worker has ended: the outcome, with the recording applied as the new or
    // replaced track (selected, audio section, sequence view, playhead at the
    // take's start); the caller then drops the take.
    struct Applied {
        std::size_t track = 0;
    };
    // Without an open session (`clip` null) the status reads kMissingProject
    // and the take stays.
    std::optional<std::expected<Applied, core::AppError>> poll(clip::Clip* clip, std::string& status,
                                                                 const std::function<void(double)>& repaint_after,
                                                                 input::Clock::time_point now = input::Clock::now());

    // The worker's side: its outcome, set once before `done`.
    struct Shared {
        std::atomic<bool> done{false};
        bool panicked = false;
        std::optional<std::expected<input::Recorded, core::AppError>> outcome;
    };

private:
    Take() = default;
    void release();
    std::expected<Applied, core::AppError> apply(clip::Clip& clip, input::Recorded recorded);

    std::optional<Replaced> target_;
    std::unique_ptr<Receiver<input::Clock::time_point>> start_channel_;
    std::optional<sound::Player> monitor_;
    std::optional<input::Clock::time_point> started_;
    std::shared_ptr<std::atomic<bool>> stop_;
    Tick start_;
    Tick end_;
    std::shared_ptr<Shared> state_;
    std::thread worker_;
};

// "{playhead} / {end}" of the voice-over screen, each as 01:05.250.
std::string readout(Tick playhead, Tick end);
// The progress bar's fill: (playhead − start) ÷ (end − start) in 0..1.
float progress(Tick playhead, Tick start, Tick end);

}  // namespace orvo::ui::voiceover
