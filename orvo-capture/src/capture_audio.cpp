#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/interrupted.hpp"

#include "capture_wav.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvo::capture::audio {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kMaxLeadSeconds = 300;

std::unexpected<Error> fail(Fault f) { return std::unexpected(Error(f)); }

std::int64_t saturate(__int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int64_t difference(std::int64_t a, std::int64_t b) { return saturate(static_cast<__int128>(a) - b); }

// Rounded half away from zero; not a number gives 0, the 64-bit limits saturate.
std::int64_t round_saturated(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int16_t from_float(float x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(static_cast<double>(x) * 32768.0);
    if (r >= 32767.0) return 32767;
    if (r <= -32768.0) return -32768;
    return static_cast<std::int16_t>(r);
}

}  // namespace

CaptureAudio::CaptureAudio(std::filesystem::path path, std::string name, NoticeSender notices, AudioLimits limits)
    : path_(std::move(path)), name_(std::move(name)), notices_(std::move(notices)), limits_(limits) {}

CaptureAudio::~CaptureAudio() = default;

std::shared_ptr<CaptureAudio> CaptureAudio::create(const std::filesystem::path& staging_folder, bool microphone,
                                                   NoticeSender notices, AudioLimits limits) {
    return std::make_shared<CaptureAudio>(staging_folder / (microphone ? "microphone.wav" : "system.wav"),
                                          std::string(microphone ? microphone_name.get() : system_audio_name.get()),
                                          std::move(notices), limits);
}

std::shared_ptr<CaptureAudio> CaptureAudio::attach(platform::AudioOutputs& outputs,
                                                   const std::filesystem::path& staging_folder, bool microphone,
                                                   NoticeSender notices, AudioLimits limits) {
    auto audio = create(staging_folder, microphone, std::move(notices), limits);
    outputs.add(microphone ? platform::AudioSourceKind::microphone : platform::AudioSourceKind::system,
                [audio](const platform::AudioBuffer& b) { audio->handle(b); });
    return audio;
}

void CaptureAudio::handle(const platform::AudioBuffer& buffer) {
    if (auto r = write(buffer); !r) notices_.send(Notice::writer_failed(r.error().to_string()));
}

std::expected<void, Error> CaptureAudio::write(const platform::AudioBuffer& buffer) {
    std::lock_guard lock(mutex_);
    return write_locked(buffer);
}

std::expected<void, Error> CaptureAudio::write_locked(const platform::AudioBuffer& buffer) {
    const std::int64_t n = buffer.frames;
    if (n < 0) return fail(Fault::InvalidFrameCount);
    if (n == 0) return {};
    if (!buffer.format) return fail(Fault::MissingPcmFormat);
    const auto& format = *buffer.format;
    if (!format.sample_rate) return fail(Fault::MissingSampleRate);
    if (!format.channels) return fail(Fault::MissingChannelCount);
    const double rate_value = std::isnan(*format.sample_rate) ? 0.0 : *format.sample_rate;
    const auto rate = static_cast<std::uint32_t>(std::clamp(rate_value, 0.0, 4294967295.0));
    const std::uint32_t channels = *format.channels;
    const bool float32 = format.is_float && format.bits_per_channel == 32;
    const bool int16 = !format.is_float && format.bits_per_channel == 16;
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) || format.big_endian || !(float32 || int16))
        return fail(Fault::UnsupportedPcmFormat);
    if (buffer.time.timescale <= 0) return fail(Fault::InvalidAudioTimestamp);
    const std::int64_t time_ns =
        saturate(static_cast<__int128>(buffer.time.value) * kNanosPerSecond / buffer.time.timescale);

    if (finished_) return {};
    if (!writer_) {
        auto wav = CaptureWav::create(path_, rate, static_cast<std::uint16_t>(channels), limits_.data_bytes);
        if (!wav) return std::unexpected(wav.error());
        writer_ = std::make_unique<CaptureWav>(std::move(*wav));
        first_sample_ns_ = time_ns;
        // Where the file starts, for a take recovered after its recorder died.
        if (auto noted = interrupted::write_start(path_, time_ns); !noted) return std::unexpected(noted.error());
    }
    CaptureWav& wav = *writer_;
    if (wav.rate() != rate || wav.channels() != channels) return fail(Fault::AudioFormatChanged);

    if (!buffer.blocks) return fail(Fault::MissingAudioBuffer);
    const auto& blocks = *buffer.blocks;
    const bool planar = format.non_interleaved;
    if (planar ? blocks.size() != channels : blocks.size() != 1) return fail(Fault::InvalidPcmLayout);
    const std::uint64_t sample_bytes = float32 ? 4 : 2;
    const std::uint64_t need = static_cast<std::uint64_t>(n) * sample_bytes * (planar ? 1 : channels);
    for (const auto& b : blocks)
        if (b.data() == nullptr || b.size() < need) return fail(Fault::ShortAudioBuffer);

    const std::int64_t target =
        round_saturated(static_cast<double>(rate) * static_cast<double>(difference(time_ns, first_sample_ns_)) /
                        static_cast<double>(kNanosPerSecond));
    const auto written = static_cast<std::int64_t>(wav.frames());
    const std::int64_t gap = difference(target, written);
    if (gap >= static_cast<std::int64_t>(rate) * kMaxLeadSeconds) return fail(Fault::AudioClockJump);
    const std::array<std::int16_t, 2> silence{0, 0};
    for (std::int64_t i = 0; i < gap; ++i) {
        auto kept = wav.add_frame(silence.data());
        if (!kept) return std::unexpected(kept.error());
        if (!*kept) break;
    }
    const std::int64_t skip = written >= target ? std::min(written - target, n) : 0;

    std::array<std::int16_t, 2> frame{};
    for (std::int64_t f = skip; f < n && !wav.full(); ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint8_t* block = blocks[planar ? c : 0].data();
            const std::uint64_t index = planar ? static_cast<std::uint64_t>(f) : static_cast<std::uint64_t>(f) * channels + c;
            if (float32) {
                float x;
                std::memcpy(&x, block + index * 4, 4);
                frame[c] = from_float(x);
            } else {
                frame[c] = static_cast<std::int16_t>(block[index * 2] | (block[index * 2 + 1] << 8));
            }
        }
        auto kept = wav.add_frame(frame.data());
        if (!kept) return std::unexpected(kept.error());
    }
    if (wav.full()) size_limit_ = true;
    return {};
}

bool CaptureAudio::has_writer() const {
    std::lock_guard lock(mutex_);
    return writer_ != nullptr;
}

bool CaptureAudio::reached_size_limit() const {
    std::lock_guard lock(mutex_);
    return size_limit_ || (writer_ && writer_->full());
}

std::expected<std::optional<core::AudioTrack>, Error> CaptureAudio::finish(std::int64_t first_screen_ns,
                                                                           Tick screen_duration) {
    std::unique_ptr<CaptureWav> wav;
    std::int64_t first_sample_ns = 0;
    {
        std::lock_guard lock(mutex_);
        wav = std::move(writer_);
        finished_ = true;
        first_sample_ns = first_sample_ns_;
        if (wav && wav->full()) size_limit_ = true;
    }
    if (!wav) return std::nullopt;
    const Tick source_length = Tick::from_units(static_cast<std::int64_t>(wav->frames()), wav->rate());
    if (auto r = wav->finish(); !r) return std::unexpected(r.error());
    return placed_track(path_, name_, first_sample_ns, first_screen_ns, source_length,
                        screen_duration);
}

std::optional<core::AudioTrack> placed_track(const std::filesystem::path& wav, std::string name,
                                             std::int64_t first_sample_ns, std::int64_t first_screen_ns,
                                             Tick source_length, Tick screen_duration) {
    const Tick offset0 = Tick::from_units(difference(first_sample_ns, first_screen_ns), kNanosPerSecond);
    core::AudioTrack track;
    track.asset = wav.filename().string();
    track.name = std::move(name);
    track.at = offset0.max(Tick::zero());
    track.offset = (Tick::zero() - offset0).max(Tick::zero());
    track.length = (source_length - track.offset).min(screen_duration - track.at);
    track.source_length = source_length;
    track.gain = 1.0f;
    if (track.length <= Tick::zero()) return std::nullopt;
    return track;
}

}  // namespace orvo::capture::audio
