#pragma once
// The audio monitor: the edited project's sound mixed from a playhead onward
// on the thread "orvo-audio-playback" and played on the default output
// device. The mixing thread runs at most a few blocks ahead of the device;
// the device's data handler only takes ready blocks and plays silence when
// none is there. The caller asks `matches` once per frame and replaces a
// monitor that no longer fits; `check` hands over the first waiting error.

#include "orvo_core/app_error.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/audio_output.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace orvo::ui::sound {

using Clock = std::chrono::steady_clock;

inline constexpr Text kNoOutput{"Відсутній аудіовихід", "No audio output available"};
inline constexpr Text kUnsupportedOutput{"Непідтримуваний формат аудіовиходу", "Unsupported audio output format"};

// Frames per mixed block and blocks queued towards the device.
inline constexpr std::size_t kBlockFrames = 512;
inline constexpr std::size_t kQueuedBlocks = 3;
// A playhead this far (in seconds) from where the monitor has got to needs a new monitor.
inline constexpr double kMaxDrift = 0.18;

class Player {
public:
    // Starts mixing at `position` (edited time) without the track at index
    // `except`, with the cue settings `effects`, up to `stop` (or the end of
    // the edit), on the host's default output device.
    static std::expected<Player, core::AppError> monitor(const core::timeline::Project& project, Tick position,
                                                         std::optional<std::size_t> except, core::SoundEffects effects,
                                                         std::optional<Tick> stop,
                                                         platform::AudioOutputHost& host = platform::pulse_audio_output_host());

    Player(Player&&) noexcept;
    Player& operator=(Player&&) noexcept;
    // Stops the sound at once; the mixing thread ends at its next hand-over.
    ~Player();

    // Whether this monitor still fits playback at `position` at the instant `now`.
    bool matches(const core::timeline::Project& project, Tick position, const core::SoundEffects& effects,
                 std::optional<Tick> stop, Clock::time_point now = Clock::now()) const;

    // The first error the mixing thread or the device reported, taken off the channel.
    std::expected<void, core::AppError> check();

    // The output frames the mixing thread was to produce: first and end.
    std::uint64_t first_frame() const { return first_frame_; }
    std::uint64_t end_frame() const { return end_frame_; }
    Clock::time_point started_at() const { return started_at_; }

    struct Shared;

private:
    Player() = default;

    std::optional<Tick> stop_at_;
    std::optional<core::Trim> trim_;
    std::vector<core::AudioTrack> audio_;
    std::vector<core::Trim> removed_;
    std::vector<core::Scene> scenes_;
    std::shared_ptr<Shared> shared_;
    Clock::time_point started_at_;
    std::unique_ptr<platform::AudioOutputStream> stream_;
    core::Shared<core::timeline::SoundPlan> plan_;
    Tick start_;
    core::SoundEffects effects_;
    std::uint64_t first_frame_ = 0;
    std::uint64_t end_frame_ = 0;
};

}  // namespace orvo::ui::sound
