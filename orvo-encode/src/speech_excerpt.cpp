#include "speech_excerpt.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/transcribe.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::transcribe {
namespace {

constexpr std::uint32_t kLowestRate = 8000;
constexpr std::uint32_t kHighestRate = 192000;
constexpr std::size_t kReadFrames = 4096;
constexpr std::size_t kWriteSamples = 4096;

std::unexpected<Error> fail_excerpt(Fault f) { return std::unexpected(Error{f}); }

std::unexpected<Error> wav_failure(core::WavError e) {
    if (e == core::WavError::Truncated) return fail_excerpt(Fault::TruncatedAudio);
    return std::unexpected(Error{e});
}

bool speech_source(const core::WavFormat& f) {
    return f.is_pcm16() && (f.channels == 1 || f.channels == 2) && f.sample_rate >= kLowestRate &&
           f.sample_rate <= kHighestRate;
}

}  // namespace

std::expected<Excerpt, Error> excerpt_of(const core::AudioTrack& track, const core::Manifest& manifest,
                                         std::uint32_t rate, std::uint64_t frames_in_file) {
    const std::int64_t start = track.offset.to_units_floor(rate);
    const Tick limit = track.on_sequence ? manifest.edited_duration() : manifest.duration;
    const Tick available = track.length.min(limit - track.at);
    if (available <= Tick::zero()) return fail_excerpt(Fault::TrackOutsideVideo);
    const std::int64_t wanted = available.to_rational_round(1, rate);
    const std::int64_t in_file = static_cast<std::int64_t>(
        std::min<std::uint64_t>(frames_in_file, std::numeric_limits<std::int64_t>::max()));
    // The offset of a valid track is never negative, so the difference cannot overflow.
    const std::int64_t count = std::min(in_file - std::max<std::int64_t>(start, 0), wanted);
    if (count <= 0) return fail_excerpt(Fault::TrackEmpty);
    if (start < 0 || start > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        return fail_excerpt(Fault::IntegralRange);
    }
    return Excerpt{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(count), available};
}

std::expected<void, Error> decimate(core::WavStream& in, std::uint64_t frame_count, audio::WavWriter& out) {
    const std::uint32_t rate = in.format().sample_rate;
    const std::uint16_t channels = in.format().channels;
    std::vector<std::int16_t> frames(kReadFrames * channels);
    std::vector<std::int16_t> samples;
    samples.reserve(kWriteSamples);
    std::int64_t sum = 0, counted = 0;
    std::uint64_t phase = 0;
    while (frame_count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(frame_count, kReadFrames));
        auto got = in.read_samples(std::span(frames).first(want * channels));
        if (!got) return wav_failure(got.error());
        if (*got != want * channels) return fail_excerpt(Fault::TruncatedAudio);
        for (std::size_t i = 0; i < want; ++i) {
            std::int32_t mono = frames[i * channels];
            if (channels == 2) mono = (mono + frames[i * channels + 1]) / 2;
            sum += mono;
            ++counted;
            phase += kSpeechRate;
            if (phase < rate) continue;
            const auto sample = static_cast<std::int16_t>(sum / counted);
            for (; phase >= rate; phase -= rate) {
                samples.push_back(sample);
                if (samples.size() == kWriteSamples) {
                    if (auto w = out.write(samples); !w) return w;
                    samples.clear();
                }
            }
            sum = 0;
            counted = 0;
        }
        frame_count -= want;
    }
    if (!samples.empty()) {
        if (auto w = out.write(samples); !w) return w;
    }
    return out.finish();
}

std::expected<Excerpt, Error> write_speech_excerpt(core::UniqueFd track_file, const core::AudioTrack& track,
                                                   const core::Manifest& manifest, const std::filesystem::path& out) {
    const int fd = track_file.get();
    core::FdInput input(std::move(track_file));
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    auto wav = core::WavStream::open(reader);
    if (!wav) return std::unexpected(Error{wav.error()});
    const core::WavFormat format = wav->format();
    if (!speech_source(format)) return fail_excerpt(Fault::SpeechFormat);

    // Written to a pipe, the data runs to the end of the file.
    auto size = file_size(fd);
    if (!size) return std::unexpected(size.error());
    const std::uint64_t data_bytes = wav->data_bytes_in(*size);
    auto excerpt = excerpt_of(track, manifest, format.sample_rate, data_bytes / format.block_align);
    if (!excerpt) return excerpt;

    // Skipped below the stream, which still counts these bytes as data left:
    // it reads only frame_count frames, all inside the data.
    const std::uint64_t skip = excerpt->start_frame * format.block_align;
    auto skipped = reader.skip(skip);
    if (!skipped) return std::unexpected(Error{Error::Io{skipped.error()}});
    if (*skipped != skip) return fail_excerpt(Fault::TruncatedAudio);

    const int written = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (written < 0) return std::unexpected(os_error());
    core::UniqueFd out_fd(written);
    auto writer = audio::WavWriter::create(out_fd.get(), kSpeechRate, 1);
    if (!writer) return std::unexpected(writer.error());
    if (auto d = decimate(*wav, excerpt->frame_count, *writer); !d) return std::unexpected(d.error());
    return excerpt;
}

}  // namespace orvo::encode::transcribe
