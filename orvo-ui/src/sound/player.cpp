#include "orvo_ui/sound/player.hpp"

#include "orvo_encode/mixer.hpp"
#include "orvo_ui/sound/ring.hpp"
#include "orvo_platform/thread_name.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace orvo::ui::sound {
namespace {

using encode::audio::StereoFrame;
using namespace std::chrono_literals;

struct Block {
    std::vector<StereoFrame> frames;
};

// Enough for every block in flight: one played, three queued, one being mixed.
constexpr std::size_t kReturnSlots = 8;
// How long the mixing thread sleeps while the queue is full: well under one block.
constexpr auto kFullQueueNap = 2ms;

core::AppError text_error(const Text& text) { return core::AppError{std::string(text.get()), {}}; }

}  // namespace

// What the mixing thread, the data handler and the player share.
struct Player::Shared {
    Ring<Block, kQueuedBlocks> blocks;        // mixing thread -> device
    Ring<Block, kReturnSlots> returned;       // device -> mixing thread, for reuse
    std::atomic<bool> closed{false};          // the stream was dropped
    std::mutex errors_mutex;
    std::deque<std::string> errors;

    void send_error(std::string text) {
        std::lock_guard lock(errors_mutex);
        errors.push_back(std::move(text));
    }
};

namespace {

// The device side: walks the device buffer frame by frame, taking blocks
// without waiting and handing used ones back instead of releasing them.
struct Feed {
    std::shared_ptr<Player::Shared> shared;
    std::uint32_t channels = 2;
    std::unique_ptr<Block> current;
    std::size_t read = 0;
    std::unique_ptr<Block> unreturned;  // a used block the return ring had no room for

    void give_back(std::unique_ptr<Block> block) {
        if (unreturned && shared->returned.offer(unreturned)) unreturned.reset();
        if (!block) return;
        if (!shared->returned.offer(block) && !unreturned) unreturned = std::move(block);
        // With every slot taken (which the block count rules out) the block stays in `block`
        // and is released here; this cannot happen while at most five blocks exist.
    }

    void fill(std::span<float> out) {
        const std::size_t c = channels;
        for (std::size_t i = 0; i + c <= out.size(); i += c) {
            StereoFrame frame{0.0f, 0.0f};
            if (!current || read >= current->frames.size()) {
                auto next = shared->blocks.take();
                if (next || current) give_back(std::move(current));
                current = std::move(next);
                read = 0;
            }
            if (current && read < current->frames.size()) frame = current->frames[read++];
            float* f = out.data() + i;
            for (std::size_t k = 0; k < c; ++k) f[k] = 0.0f;
            if (c == 1) {
                f[0] = (frame[0] + frame[1]) * 0.5f;
            } else {
                f[0] = frame[0];
                f[1] = frame[1];
            }
        }
    }
};

void mix(encode::audio::Mixer mixer, std::shared_ptr<Player::Shared> shared, std::uint64_t next, std::uint64_t end,
         std::uint32_t rate) {
    orvo::platform::set_current_thread_name("orvo-audio-playback");
    while (next < end) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, end - next));
        auto block = shared->returned.take();
        if (!block) {
            block = std::make_unique<Block>();
            block->frames.reserve(kBlockFrames);
        }
        block->frames.assign(n, StereoFrame{0.0f, 0.0f});
        if (auto r = mixer.block(next, rate, block->frames); !r) {
            shared->send_error(r.error().to_string());
            return;
        }
        while (!shared->blocks.offer(block)) {
            if (shared->closed.load(std::memory_order_acquire)) return;
            std::this_thread::sleep_for(kFullQueueNap);
        }
        if (shared->closed.load(std::memory_order_acquire)) return;
        next += kBlockFrames;
    }
}

}  // namespace

std::expected<Player, core::AppError> Player::monitor(const core::timeline::Project& project, Tick position,
                                                      std::optional<std::size_t> except, core::SoundEffects effects,
                                                      std::optional<Tick> stop, platform::AudioOutputHost& host) {
    auto mixer = encode::audio::Mixer::for_monitoring(project, except);
    if (!mixer) return std::unexpected(core::AppError{mixer.error().to_string(), {}});
    mixer->set_sound_effects(effects);

    auto device = host.default_output();
    if (!device) return std::unexpected(core::AppError{device.error(), {}});
    if (!*device) return std::unexpected(text_error(kNoOutput));
    auto config = (*device)->default_config();
    if (!config) return std::unexpected(core::AppError{config.error(), {}});
    if (config->format != platform::SampleFormat::f32) return std::unexpected(text_error(kUnsupportedOutput));
    const std::uint32_t channels = config->channels;
    const std::uint32_t rate = config->sample_rate;
    if (channels == 0 || rate == 0) return std::unexpected(text_error(kUnsupportedOutput));

    auto shared = std::make_shared<Shared>();
    const auto frame_at = [rate](Tick t) -> std::uint64_t {
        const auto f = t.to_rational_round(1, rate);
        return f < 0 ? 0 : static_cast<std::uint64_t>(f);
    };
    const Tick duration = mixer->duration();
    const std::uint64_t first = frame_at(position);
    const std::uint64_t end = frame_at(stop.value_or(duration).min(duration));

    try {
        std::thread(mix, std::move(*mixer), shared, first, end, rate).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }

    auto feed = std::make_shared<Feed>();
    feed->shared = shared;
    feed->channels = channels;
    auto errors = shared;
    auto stream = (*device)->build_stream(
        platform::AudioOutputConfig{channels, rate, platform::SampleFormat::f32},
        [feed](std::span<float> out) { feed->fill(out); },
        [errors](std::string text) { errors->send_error(std::move(text)); });
    if (!stream) {
        shared->closed = true;
        return std::unexpected(core::AppError{stream.error(), {}});
    }
    if (auto played = (*stream)->play(); !played) {
        stream->reset();
        shared->closed = true;
        return std::unexpected(core::AppError{played.error(), {}});
    }

    Player p;
    p.started_at_ = Clock::now();
    p.stream_ = std::move(*stream);
    p.shared_ = std::move(shared);
    p.trim_ = project.manifest.trim;
    p.audio_ = project.manifest.audio;
    p.removed_ = project.manifest.removed;
    p.scenes_ = project.manifest.scenes;
    p.plan_ = project.sounds;
    p.start_ = position;
    p.effects_ = effects;
    p.stop_at_ = stop;
    p.first_frame_ = first;
    p.end_frame_ = end;
    return p;
}

Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&& other) noexcept {
    if (this == &other) return *this;
    this->~Player();
    new (this) Player(std::move(other));
    return *this;
}

Player::~Player() {
    stream_.reset();
    if (shared_) shared_->closed.store(true, std::memory_order_release);
}

bool Player::matches(const core::timeline::Project& project, Tick position, const core::SoundEffects& effects,
                     std::optional<Tick> stop, Clock::time_point now) const {
    if (!(effects == effects_)) return false;
    if (stop != stop_at_) return false;
    if (!project.sounds.shares_with(plan_)) return false;
    const auto& m = project.manifest;
    if (m.audio != audio_ || m.trim != trim_ || m.removed != removed_ || m.scenes != scenes_) return false;
    const double played = static_cast<double>((position - start_).value) / static_cast<double>(Tick::TICKS_PER_SECOND);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started_at_).count();
    const double wall = static_cast<double>(elapsed / 1'000'000'000) + static_cast<double>(elapsed % 1'000'000'000) / 1e9;
    const double drift = played - wall;
    return (drift < 0 ? -drift : drift) < kMaxDrift;
}

std::expected<void, core::AppError> Player::check() {
    if (!shared_) return {};
    std::lock_guard lock(shared_->errors_mutex);
    if (shared_->errors.empty()) return {};
    auto text = std::move(shared_->errors.front());
    shared_->errors.pop_front();
    return std::unexpected(core::AppError{std::move(text), {}});
}

}  // namespace orvo::ui::sound
