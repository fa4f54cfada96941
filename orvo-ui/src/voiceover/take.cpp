#include "orvo_ui/voiceover/take.hpp"

#include "orvo_ui/timeline/time_text.hpp"
#include "orvo_ui/voiceover/voiceover.hpp"

#include "orvo_platform/thread_name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace orvo::ui::voiceover {

namespace {

using core::AppError;

AppError plain(std::string message) { return AppError{std::move(message), {}}; }
AppError plain(const Text& text) { return plain(std::string(text.get())); }

// Elapsed time as ticks, halves away from zero, saturating (Tick::from_seconds).
Tick elapsed_ticks(input::Clock::duration elapsed) {
    return Tick::from_seconds(std::chrono::duration<double>(elapsed).count());
}

// The asset name of a file: its name, with bytes that are not UTF-8 replaced.
std::string asset_name(const std::filesystem::path& path) {
    const std::string raw = path.filename().string();
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= raw.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(raw, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

std::expected<Take, AppError> Take::begin(clip::Clip* clip, const std::optional<std::filesystem::path>& folder,
                                          std::optional<std::size_t> rerecord, std::optional<std::string> microphone,
                                          std::function<void()> repaint, Capture capture) {
    if (!clip) return std::unexpected(plain(kNoProject));
    const core::Manifest& m = clip->project.manifest;
    const Tick edited = m.edited_duration();
    Take take;
    if (rerecord) {
        std::optional<std::pair<Tick, Tick>> range;
        if (*rerecord < m.audio.size()) range = rerecord_range(m, m.audio[*rerecord]);
        if (!range) return std::unexpected(plain(kTrackChanged));
        take.target_ = Replaced{*rerecord, m.audio[*rerecord].asset};
        take.start_ = range->first;
        take.end_ = range->second;
    } else {
        if (m.audio.size() >= kMaxAudioTracks) return std::unexpected(plain(kFreeLane));
        take.start_ = clip->playhead < edited ? clip->playhead : Tick::zero();
        take.end_ = edited;
    }
    if (take.start_ >= take.end_) return std::unexpected(plain(input::kNoAudio));
    if (!folder) return std::unexpected(plain(kNoFolder));

    auto [sender, receiver] = channel<input::Clock::time_point>();
    take.start_channel_ = std::make_unique<Receiver<input::Clock::time_point>>(std::move(receiver));
    take.stop_ = std::make_shared<std::atomic<bool>>(false);
    take.state_ = std::make_shared<Shared>();
    const Tick max_length = take.end_ - take.start_;
    try {
        take.worker_ = std::thread([state = take.state_, stop = take.stop_, send = std::move(sender),
                                    path = *folder, microphone = std::move(microphone), max_length,
                                    repaint = std::move(repaint), capture = std::move(capture)]() mutable {
            orvo::platform::set_current_thread_name("orvo-voiceover");
            try {
                const input::StartSender started = [&send](input::Clock::time_point at) { return send.send(at); };
                state->outcome = capture(path, microphone, max_length, *stop, started);
            } catch (...) {
                state->outcome.reset();
                state->panicked = true;
            }
            if (repaint) repaint();
            state->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    clip->seek_output(take.start_.clamp(Tick::zero(), edited));
    return take;
}

Take& Take::operator=(Take&& other) noexcept {
    if (this != &other) {
        release();
        target_ = std::move(other.target_);
        start_channel_ = std::move(other.start_channel_);
        monitor_ = std::move(other.monitor_);
        started_ = other.started_;
        stop_ = std::move(other.stop_);
        start_ = other.start_;
        end_ = other.end_;
        state_ = std::move(other.state_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

Take::~Take() { release(); }

void Take::release() {
    if (stop_) stop_->store(true);
    monitor_.reset();
    if (worker_.joinable()) worker_.join();
    // An outcome not taken goes with the state: its file guard removes the recording.
    state_.reset();
}

void Take::finish() {
    stop_->store(true);
    monitor_.reset();
}

std::optional<std::expected<Take::Applied, AppError>> Take::poll(clip::Clip* clip, std::string& status,
                                                                 const std::function<void(double)>& repaint_after,
                                                                 input::Clock::time_point now) {
    if (!clip) {
        status = kMissingProject;
        return std::nullopt;
    }
    if (!started_) {
        std::optional<input::Clock::time_point> at;
        if (start_channel_->try_receive(at) == Poll::Value) {
            started_ = at;
            if (clip->project.has_audio() && !worker_finished()) {
                auto player = sound::Player::monitor(clip->project, start_ + elapsed_ticks(now - *at),
                                                     target_ ? std::optional(target_->index) : std::nullopt,
                                                     clip->project.manifest.sound_effects, std::nullopt);
                if (player) {
                    monitor_.emplace(std::move(*player));
                } else {
                    status = player.error().text();
                }
            }
        }
    }
    if (started_ && !stopping()) clip->seek_output((start_ + elapsed_ticks(now - *started_)).min(end_));
    if (!worker_finished()) {
        if (repaint_after) repaint_after(kRepaintSeconds);
        return std::nullopt;
    }
    worker_.join();
    const std::shared_ptr<Shared> state = std::move(state_);
    state_ = std::make_shared<Shared>();
    state_->done.store(true);
    if (state->panicked || !state->outcome) return std::unexpected(plain(input::kInterrupted));
    if (!*state->outcome) return std::unexpected(state->outcome->error());
    return apply(*clip, std::move(**state->outcome));
}

std::expected<Take::Applied, AppError> Take::apply(clip::Clip& clip, input::Recorded recorded) {
    if (!recorded.file.path().has_filename()) return std::unexpected(plain(kMissingName));
    const std::string asset = asset_name(recorded.file.path());
    std::vector<core::AudioTrack> tracks = clip.project.manifest.audio;
    const Tick length = recorded.duration.min(end_ - start_);
    std::size_t index = 0;
    if (target_) {
        // The track must still be the one the take replaces, at the same place.
        if (target_->index >= tracks.size() || tracks[target_->index].asset != target_->asset) {
            return std::unexpected(plain(kTrackChanged));
        }
        index = target_->index;
        core::AudioTrack& t = tracks[index];
        t.asset = asset;
        t.at = start_;
        t.offset = Tick::zero();
        t.length = length;
        t.source_length = recorded.duration;
        t.on_sequence = true;
    } else {
        core::AudioTrack t;
        t.asset = asset;
        t.name = std::string(kTrackName.get());
        t.at = start_;
        t.offset = Tick::zero();
        t.length = length;
        t.source_length = recorded.duration;
        t.gain = 1.0f;
        t.on_sequence = true;
        t.muted = false;
        tracks.push_back(std::move(t));
        index = tracks.size() - 1;
    }
    recorded.file.keep();
    if (auto applied = clip.audio(std::move(tracks)); !applied) {
        std::error_code ec;
        std::filesystem::remove(recorded.file.path(), ec);
        if (ec) return std::unexpected(core::app_error(ec));
        return std::unexpected(applied.error());
    }
    clip.selected_audio = index;
    clip.section = inspector::Section::Audio;
    clip.source_view = false;
    clip.seek_output(start_);
    return Applied{index};
}

std::string readout(Tick playhead, Tick end) {
    return fmt::format("{} / {}", timeline::time_text(playhead), timeline::time_text(end));
}

float progress(Tick playhead, Tick start, Tick end) {
    const double done = std::max(0.0, (playhead - start).to_seconds());
    const double whole = std::max(0.0, (end - start).to_seconds());
    if (whole <= 0) return 0.0f;
    return static_cast<float>(std::clamp(done / whole, 0.0, 1.0));
}

}  // namespace orvo::ui::voiceover
