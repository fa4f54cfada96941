#include "orvo_encode/mixer.hpp"
#include "orvo_encode/scratch_files.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/wav_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::audio {
namespace {

constexpr double kTicksPerSecond = static_cast<double>(Tick::TICKS_PER_SECOND);
constexpr std::size_t kReadBytes = 8192;

// Reads a borrowed descriptor from its current position.
std::unexpected<Error> io_failure() { return std::unexpected(Error{Error::Io{std::error_code(errno, std::system_category())}}); }

// The header of a track's file, checked for the sample format the mixer reads.
std::expected<PcmFile, Error> open_pcm(core::UniqueFd fd) {
    core::BorrowedFdInput input(fd.get());
    core::BufferedReader reader(input, kReadBytes);
    auto wav = core::WavStream::open(reader);
    if (!wav) return std::unexpected(Error{wav.error()});
    const core::WavFormat& f = wav->format();
    PcmFile file;
    file.channels = f.channels;
    file.sample_rate = f.sample_rate;
    file.data_offset = wav->data_offset();
    auto size = file_size(fd.get());
    if (!size) return std::unexpected(size.error());
    const std::uint64_t data_bytes = wav->data_bytes_in(*size);
    file.samples = data_bytes / 2;
    const bool accepted = f.encoding == core::WavEncoding::integer_pcm && f.bits_per_sample == 16 &&
                          (f.channels == 1 || f.channels == 2) && f.sample_rate >= Mixer::kMinFileRate &&
                          f.sample_rate <= Mixer::kMaxFileRate && file.samples >= f.channels;
    if (!accepted) return std::unexpected(Error{Fault::SampleFormat});
    file.fd = std::move(fd);
    return file;
}

// Frame number f at rate as a time; past the 64-bit range it saturates.
Tick frame_time(std::uint64_t f, std::uint32_t rate) {
    if (f > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Tick::max_value();
    return Tick::from_units(static_cast<std::int64_t>(f), rate);
}

// floor(x) as a frame number: negatives give 0, values past the range its maximum.
std::uint64_t floor_frame(double x) {
    if (!(x > 0)) return 0;
    const double f = std::floor(x);
    if (f >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(f);
}

}  // namespace

std::expected<Mixer, Error> Mixer::open(const core::timeline::Project& project) {
    return for_monitoring(project, std::nullopt);
}

std::expected<Mixer, Error> Mixer::for_monitoring(const core::timeline::Project& project,
                                                  std::optional<std::size_t> leave_out) {
    const core::Manifest& m = project.manifest;
    Mixer mixer;
    for (std::size_t i = 0; i < m.audio.size(); ++i) {
        const core::AudioTrack& track = m.audio[i];
        if (leave_out == i || track.muted || track.gain == 0.0f) continue;
        auto fd = project.open_asset(track.asset);
        if (!fd) return std::unexpected(Error{fd.error()});
        auto file = open_pcm(std::move(*fd));
        if (!file) return std::unexpected(file.error());
        Input input{track, std::move(*file), {}, 0};
        input.cache.reserve(Input::kCacheFrames);
        mixer.inputs_.push_back(std::move(input));
    }
    const core::Trim window = m.trim.value_or(core::Trim{Tick::zero(), m.duration});
    auto kept = m.kept_spans_in(window.start, window.end);
    Tick output = Tick::zero();
    while (auto scene = kept.next()) {
        mixer.spans_.push_back(Span{output, scene->range});
        output += scene->range.end - scene->range.start;
    }
    mixer.sounds_ = project.sounds;
    mixer.settings_ = m.sound_effects;
    mixer.duration_ = m.edited_duration();
    return mixer;
}

std::expected<void, Error> Mixer::refill(Input& input, std::uint64_t k) {
    PcmFile& file = input.file;
    input.cache_start = k;
    input.cache.clear();
    const std::uint64_t frame_bytes = std::uint64_t{file.channels} * 2;
    const std::uint64_t data_end = file.data_offset + file.samples * 2;
    // Frames past the 64-bit byte range cannot exist in a file.
    if (k > (std::numeric_limits<std::uint64_t>::max() - file.data_offset) / frame_bytes) {
        return std::unexpected(Error{Fault::TruncatedPcm});
    }
    std::uint64_t pos = file.data_offset + k * frame_bytes;
    std::array<std::uint8_t, kReadBytes> bytes{};
    while (input.cache.size() < Input::kCacheFrames && pos < data_end) {
        const std::size_t room = (Input::kCacheFrames - input.cache.size()) * frame_bytes;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({kReadBytes, room, data_end - pos}));
        ssize_t n;
        do {
            n = ::pread(file.fd.get(), bytes.data(), want, static_cast<off_t>(pos));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return io_failure();
        if (n == 0) break;  // the data ends before its declared length
        const std::size_t got = static_cast<std::size_t>(n) / 2;  // whole samples
        auto sample = [&](std::size_t j) {
            const auto s = static_cast<std::int16_t>(bytes[2 * j] | (bytes[2 * j + 1] << 8));
            return static_cast<float>(s) * 3.0517578125e-05f;
        };
        if (file.channels == 1) {
            for (std::size_t j = 0; j < got; ++j) input.cache.push_back({sample(j), sample(j)});
        } else {
            for (std::size_t j = 0; j + 1 < got; j += 2) input.cache.push_back({sample(j), sample(j + 1)});
            if (got % 2 != 0) {
                input.cache.push_back({sample(got - 1), sample(got - 1)});  // a frame cut after its left sample
                break;
            }
        }
        pos += static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(n) % frame_bytes;
        if (static_cast<std::size_t>(n) < want) break;
    }
    if (input.cache.empty()) return std::unexpected(Error{Fault::TruncatedPcm});
    return {};
}

std::expected<void, Error> Mixer::block(std::uint64_t start, std::uint32_t rate, std::span<StereoFrame> out) {
    cues_.assign(out.size(), 0.0f);
    sounds_->mix(settings_, start, rate, cues_);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = {cues_[i], cues_[i]};
        const Tick h = frame_time(start + i, rate);
        if (h < Tick::zero() || h >= duration_) continue;
        const auto span = std::upper_bound(spans_.begin(), spans_.end(), h,
                                           [](Tick t, const Span& s) { return t < s.output_start; });
        const Tick t = span == spans_.begin() ? h : h - std::prev(span)->output_start + std::prev(span)->source.start;
        for (Input& input : inputs_) {
            const core::AudioTrack& track = input.track;
            const Tick w = track.on_sequence ? h : t;
            if (w < track.at || w >= track.at + track.length) continue;
            const Tick rel = (w - track.at) + track.offset;
            const double position =
                static_cast<double>(input.file.sample_rate) * (static_cast<double>(rel.value) / kTicksPerSecond);
            const std::uint64_t k = floor_frame(position);
            if (k >= input.file.frames()) continue;
            if (k < input.cache_start || k + 1 >= input.cache_start + input.cache.size()) {
                if (auto r = refill(input, k); !r) return r;
            }
            const std::size_t at = static_cast<std::size_t>(k - input.cache_start);
            const StereoFrame a = input.cache[at];
            const StereoFrame b = at + 1 < input.cache.size() ? input.cache[at + 1] : a;
            const auto frac = static_cast<float>(position - static_cast<double>(k));
            for (int c = 0; c < 2; ++c) out[i][c] += track.gain * (a[c] + frac * (b[c] - a[c]));
        }
        for (float& c : out[i]) c = std::clamp(c, -1.0f, 1.0f);
    }
    return {};
}

std::expected<void, Error> Mixer::write_pcm(std::int64_t frames, PcmSink& sink) {
    if (frames <= 0) return {};
    std::vector<StereoFrame> buffer(kPcmBlock);
    std::vector<std::int16_t> samples(2 * kPcmBlock);
    const auto total = static_cast<std::uint64_t>(frames);
    for (std::uint64_t done = 0; done < total;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPcmBlock, total - done));
        if (auto r = block(done, sink.sample_rate(), std::span(buffer).first(n)); !r) return r;
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double v = std::round(static_cast<double>(buffer[i][c]) * 32768.0);
                samples[2 * i + c] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
        }
        if (auto r = sink.write(std::span(samples).first(2 * n)); !r) return r;
        done += n;
    }
    return {};
}

}  // namespace orvo::encode::audio
