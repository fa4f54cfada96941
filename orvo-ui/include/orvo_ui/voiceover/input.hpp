#pragma once
// The microphone side of a voice-over take: the input stream's two front ends
// (32-bit float and 16-bit integer devices), which turn each buffer into one
// chunk of mono 16-bit samples for a bounded queue, and the capture that
// drains the queue into a WAV file in the project folder.

#include "orvo_core/app_error.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_time/tick.hpp"
#include "orvo_ui/sound/ring.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::ui::voiceover::input {

using Clock = std::chrono::steady_clock;

inline constexpr Text kCancel{"Скасувати", "Cancel"};
inline constexpr Text kDisconnected{"Вибраний мікрофон від’єднано", "The selected microphone was disconnected"};
inline constexpr Text kNoAudio{"Мікрофон не передав звук. Перевірте вибраний вхід.",
                               "No audio received. Check the selected microphone."};
inline constexpr Text kInterrupted{"Запис голосу перервався. Перевірте мікрофон і спробуйте ще раз.",
                                   "Voice recording was interrupted. Check the microphone and try again."};
inline constexpr const char* kSharedName = "Multiple microphones share the name {}";
inline constexpr const char* kUnsupportedFormat = "Unsupported microphone format";
inline constexpr const char* kUnsupportedSampleFormat = "Unsupported microphone sample format: {}";
inline constexpr const char* kTooLong = "Voiceover exceeds WAV size limit";
inline constexpr const char* kStartGone = "Nobody waits for the voice-over to start";

inline constexpr std::size_t kQueueChunks = 32;
// Samples a 16-bit WAV file holds within its 4 GiB size limit.
inline constexpr std::uint64_t kMaxSamples = 2'147'479'550;
inline constexpr std::uint32_t kMinRate = 8'000;
inline constexpr std::uint32_t kMaxRate = 192'000;
// Whole seconds without a chunk after which the take counts as interrupted (so 5 s of silence).
inline constexpr std::int64_t kQuietSeconds = 4;
inline constexpr auto kPoll = std::chrono::milliseconds(20);

struct Chunk {
    Clock::time_point at;               // capture instant of the first frame
    std::uint64_t silence_before = 0;   // frames dropped since the previous chunk (the queue was full)
    std::vector<std::int16_t> samples;  // one mono sample per frame
};

// What the input callback shares with the capture loop.
struct Queue {
    sound::Ring<Chunk, kQueueChunks> chunks;
    // Frames the callback dropped after its last queued chunk.
    std::atomic<std::uint64_t> unsent_silence{0};
};

// One mono sample from a frame's channel values, each nominally -1..1: their
// mean × 32,768, rounded half away from zero and clamped to 16 bits.
std::int16_t mono_sample(const float* frame, std::uint32_t channels);
std::int16_t mono_sample(const std::int16_t* frame, std::uint32_t channels);

// What the input callback does with one buffer of interleaved float (f32) or
// 16-bit (i16) samples: one chunk offered to the queue without waiting. The
// frames of a chunk the full queue refuses are added to `pending` and carried
// by the next chunk that gets in, so the capture writes silence in their place.
void offer_f32(Queue& queue, std::uint64_t& pending, std::span<const std::uint8_t> bytes, std::uint32_t channels,
               Clock::time_point at);
void offer_i16(Queue& queue, std::uint64_t& pending, std::span<const std::uint8_t> bytes, std::uint32_t channels,
               Clock::time_point at);

// The input stream of `source` in its configuration for float (f32) or 16-bit
// (i16) devices; the callback offers one chunk per buffer without waiting and
// counts the frames of a chunk the full queue refused. The stream's failure or
// the source's removal sets `interrupted`.
std::expected<platform::AudioInputStream, std::string> input_f32(const std::string& source,
                                                                 const platform::AudioInputConfig& config,
                                                                 std::shared_ptr<Queue> queue,
                                                                 std::shared_ptr<std::atomic<bool>> interrupted);
std::expected<platform::AudioInputStream, std::string> input_i16(const std::string& source,
                                                                 const platform::AudioInputConfig& config,
                                                                 std::shared_ptr<Queue> queue,
                                                                 std::shared_ptr<std::atomic<bool>> interrupted);

// Receives the capture instant of the take's first chunk; false when nobody listens any more.
using StartSender = std::function<bool(Clock::time_point)>;

// Where the capture loop puts the take's samples.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual std::expected<void, core::AppError> put(std::span<const std::int16_t> samples) = 0;
    virtual std::expected<void, core::AppError> put_silence(std::uint64_t count) = 0;
};

// The capture loop: drains the queue (polling every 20 ms) into the sink until
// `stop` is set or `max_samples` samples are written, writing silence for the
// frames the callback dropped; sends the first chunk's instant; then calls
// `end_stream` and adds the silence of frames dropped after the last chunk.
// The count of samples written, or the take's failure.
std::expected<std::uint64_t, core::AppError> record(Queue& queue, const std::atomic<bool>& interrupted,
                                                    const std::atomic<bool>& stop, const StartSender& started,
                                                    std::uint64_t max_samples, SampleSink& sink,
                                                    const std::function<void()>& end_stream);

struct Recorded {
    encode::FileGuard file;  // "voiceover-XXXXXX.wav" in the project folder, deleted unless kept
    Tick duration;           // samples written / rate
};

// Records the microphone (`microphone`: a source identifier, none for the
// default source) into a new mono 16-bit WAV file in `folder` until `stop` is
// set or `max_duration` is reached. Blocks until the take ends; on failure no
// file remains.
std::expected<Recorded, core::AppError> capture(const std::filesystem::path& folder,
                                                const std::optional<std::string>& microphone, Tick max_duration,
                                                const std::atomic<bool>& stop, const StartSender& started);

}  // namespace orvo::ui::voiceover::input
