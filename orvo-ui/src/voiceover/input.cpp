#include "orvo_ui/voiceover/input.hpp"

#include <cmath>
#include <cstring>

namespace orvo::ui::voiceover::input {
namespace {

// The sound server's channel limit.
constexpr std::uint32_t kMaxChannels = 32;

float value_of(float s) { return s; }
float value_of(std::int16_t s) { return static_cast<float>(s) / 32768.0f; }

template <class Sample>
std::int16_t mono_of(const Sample* frame, std::uint32_t channels) {
    if (channels == 0) return 0;
    double sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) sum += value_of(frame[c]);
    const double scaled = std::round(sum / channels * 32768.0);  // halves away from zero
    if (!(scaled > -32768.0)) return -32768;                      // NaN too
    if (scaled > 32767.0) return 32767;
    return static_cast<std::int16_t>(scaled);
}

template <class Sample>
void offer_buffer(Queue& queue, std::uint64_t& pending, std::span<const std::uint8_t> bytes, std::uint32_t channels,
                  Clock::time_point at) {
    const std::size_t frame_bytes = sizeof(Sample) * channels;
    if (frame_bytes == 0) return;
    const std::size_t frames = bytes.size() / frame_bytes;
    if (frames == 0) return;
    auto chunk = std::make_unique<Chunk>();
    chunk->at = at;
    chunk->samples.resize(frames);
    Sample frame[kMaxChannels];
    const std::uint32_t kept = std::min<std::uint32_t>(channels, kMaxChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        // The server's buffer need not be aligned for the sample type.
        std::memcpy(frame, bytes.data() + i * frame_bytes, sizeof(Sample) * kept);
        chunk->samples[i] = mono_of(frame, kept);
    }
    chunk->silence_before = pending;
    if (queue.chunks.offer(chunk)) {
        pending = 0;
    } else {
        pending += frames;
    }
    queue.unsent_silence.store(pending, std::memory_order_release);
}

template <class Sample>
std::expected<platform::AudioInputStream, std::string> open_input(const std::string& source,
                                                                  const platform::AudioInputConfig& config,
                                                                  std::shared_ptr<Queue> queue,
                                                                  std::shared_ptr<std::atomic<bool>> interrupted) {
    const std::uint32_t channels = config.channels;
    auto on_data = [queue, channels, pending = std::uint64_t{0}](std::span<const std::uint8_t> bytes,
                                                                 Clock::time_point at) mutable {
        offer_buffer<Sample>(*queue, pending, bytes, channels, at);
    };
    auto on_lost = [interrupted] { interrupted->store(true); };
    return platform::AudioInputStream::open(source, config, std::move(on_data), std::move(on_lost));
}

}  // namespace

void offer_f32(Queue& queue, std::uint64_t& pending, std::span<const std::uint8_t> bytes, std::uint32_t channels,
               Clock::time_point at) {
    offer_buffer<float>(queue, pending, bytes, channels, at);
}
void offer_i16(Queue& queue, std::uint64_t& pending, std::span<const std::uint8_t> bytes, std::uint32_t channels,
               Clock::time_point at) {
    offer_buffer<std::int16_t>(queue, pending, bytes, channels, at);
}

std::int16_t mono_sample(const float* frame, std::uint32_t channels) { return mono_of(frame, channels); }
std::int16_t mono_sample(const std::int16_t* frame, std::uint32_t channels) { return mono_of(frame, channels); }

std::expected<platform::AudioInputStream, std::string> input_f32(const std::string& source,
                                                                 const platform::AudioInputConfig& config,
                                                                 std::shared_ptr<Queue> queue,
                                                                 std::shared_ptr<std::atomic<bool>> interrupted) {
    return open_input<float>(source, config, std::move(queue), std::move(interrupted));
}

std::expected<platform::AudioInputStream, std::string> input_i16(const std::string& source,
                                                                 const platform::AudioInputConfig& config,
                                                                 std::shared_ptr<Queue> queue,
                                                                 std::shared_ptr<std::atomic<bool>> interrupted) {
    return open_input<std::int16_t>(source, config, std::move(queue), std::move(interrupted));
}

}  // namespace orvo::ui::voiceover::input
