#include "orvo_encode/voice.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_platform/process.hpp"

#include <array>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::voice {
namespace {

constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;
// Silence appended at 48 kHz before filtering and dropped after it, so that
// the filters' start-up delay does not shift the voice.
constexpr std::string_view kLead = "1200";
constexpr std::uint32_t kMaxChunkSize = std::numeric_limits<std::uint32_t>::max();

Error io_error(int code) { return Error{Error::Io{std::error_code(code, std::generic_category())}}; }

// A WAV file's header and where its samples lie.
struct WavLayout {
    core::WavFormat format;
    std::uint64_t data_offset = 0;  // first byte of the samples
    std::uint64_t data_bytes = 0;   // as declared, or to the end of the file when not declared
    std::uint64_t file_size = 0;
    bool data_declared = false;
};

// Reads the header of the open file from its start. The descriptor stays the
// caller's; its position moves.
std::expected<WavLayout, Error> read_layout(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error());
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(os_error());
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(os_error());
    core::FdInput input{core::UniqueFd(copy)};
    core::BufferedReader reader(input);
    auto wav = core::WavStream::open(reader);
    if (!wav) return std::unexpected(Error{wav.error()});
    WavLayout layout;
    layout.format = wav->format();
    layout.data_offset = wav->data_offset();
    layout.file_size = static_cast<std::uint64_t>(st.st_size);
    layout.data_declared = wav->data_bytes_left().has_value();
    layout.data_bytes = wav->data_bytes_in(layout.file_size);
    return layout;
}

bool is_voice_format(const core::WavFormat& f) {
    return f.is_pcm16() && (f.channels == 1 || f.channels == 2) && f.sample_rate >= kMinRate &&
           f.sample_rate <= kMaxRate;
}

// The source's frame count when it is a complete mono or stereo PCM16 WAV:
// at least one frame, and every frame its header claims inside the file.
std::expected<std::uint64_t, Error> source_frames(const WavLayout& source) {
    const auto& f = source.format;
    if (!is_voice_format(f)) return std::unexpected(Error{Fault::VoiceFormat});
    const std::uint64_t samples = source.data_bytes / 2;
    const std::uint64_t frames = samples / f.channels;
    const std::uint64_t frame_bytes = 2u * f.channels;
    if (frames == 0 || source.data_offset > source.file_size ||
        frames > (source.file_size - source.data_offset) / frame_bytes) {
        return std::unexpected(Error{Fault::VoiceFormat});
    }
    return frames;
}

// ffmpeg writes to a pipe and cannot go back to fill in the sizes; it leaves
// them at the "unknown" value. Checks what it wrote against the source and
// writes both sizes.
std::expected<void, Error> check_and_seal(int target_fd, const std::filesystem::path& target,
                                          const WavLayout& source, std::uint64_t frames) {
    // A second, reading handle on the very file that was written.
    core::UniqueFd reading(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!reading.valid()) return std::unexpected(os_error());
    struct stat written {}, opened {};
    if (::fstat(target_fd, &written) != 0 || ::fstat(reading.get(), &opened) != 0) {
        return std::unexpected(os_error());
    }
    if (written.st_dev != opened.st_dev || written.st_ino != opened.st_ino) return std::unexpected(io_error(ESTALE));

    auto out = read_layout(reading.get());
    if (!out) return std::unexpected(std::move(out.error()));
    if (!out->format.is_pcm16()) return std::unexpected(Error{core::WavError::NotPcm16});
    if (out->data_offset > out->file_size || out->data_bytes > out->file_size - out->data_offset) {
        return std::unexpected(Error{core::WavError::Truncated});
    }
    const std::uint64_t frame_bytes = out->format.block_align;
    if (out->data_bytes % frame_bytes != 0 || out->data_bytes / frame_bytes != frames ||
        out->format.channels != source.format.channels || out->format.sample_rate != source.format.sample_rate) {
        return std::unexpected(Error{Fault::VoiceTiming});
    }

    const std::uint64_t riff = out->file_size - 8;
    if (riff > kMaxChunkSize || out->data_bytes >= kMaxChunkSize) return std::unexpected(io_error(EFBIG));
    auto put32 = [&](std::uint64_t at, std::uint64_t value) -> std::expected<void, Error> {
        std::array<std::uint8_t, 4> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        ssize_t n;
        do {
            n = ::pwrite(target_fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(os_error());
        if (static_cast<std::size_t>(n) != bytes.size()) return std::unexpected(io_error(EIO));
        return {};
    };
    if (auto r = put32(4, riff); !r) return r;
    if (auto r = put32(out->data_offset - 4, out->data_bytes); !r) return r;
    if (::fsync(target_fd) != 0) return std::unexpected(os_error());
    return {};
}

}  // namespace

std::string filter_text(std::uint32_t rate, std::uint64_t frames, bool level) {
    std::string text = "aresample=48000,apad=pad_len=";
    text += kLead;
    text += ",highpass=f=75,afftdn=nr=12:nf=-42:tn=1,agate=threshold=0.009:ratio=1.6:attack=5:release=130:range=0.32";
    if (level) {
        text += ",acompressor=threshold=0.10:ratio=3:attack=8:release=120:makeup=1.6";
        text += ",alimiter=limit=0.90:level=0:latency=1";
    }
    text += ",atrim=start_sample=";
    text += kLead;
    text += ",aresample=" + std::to_string(rate);
    text += ",apad,atrim=end_sample=" + std::to_string(frames);
    return text;
}

std::vector<std::string> ffmpeg_arguments(std::string_view filter) {
    return {"-nostdin", "-v",   "error",         "-protocol_whitelist", "pipe", "-f",   "wav",
            "-i",       "pipe:0", "-map",        "0:a:0",               "-af",  std::string(filter),
            "-c:a",     "pcm_s16le", "-f",       "wav",                 "pipe:1"};
}

std::string processed_name(std::string_view source_name, bool level) {
    std::string name;
    std::size_t at = 0;
    for (std::size_t kept = 0; kept < kNameScalars && at < source_name.size(); ++kept) {
        const std::size_t length = core::utf8::sequence_length(source_name, at);
        if (length == 0) {
            name += "\uFFFD";
            at += 1;
        } else {
            name.append(source_name.substr(at, length));
            at += length;
        }
    }
    name += " \u00B7 ";
    name += (level ? kPodcastLabel : kReduceNoiseLabel).get();
    return name;
}

std::expected<Enhanced, Error> enhance(const core::timeline::Project& project, const std::filesystem::path& folder,
                                       std::size_t track, bool level, const ProgramSearch& search) {
    const auto& tracks = project.manifest.audio;
    if (tracks.size() >= kMaxTracks) return std::unexpected(Error{kFreeLane});
    if (track >= tracks.size()) return std::unexpected(Error{Fault::NoSuchAudioTrack});
    const core::AudioTrack& source_track = tracks[track];

    auto source = project.open_asset(source_track.asset);
    if (!source) return std::unexpected(Error{std::move(source.error())});
    auto layout = read_layout(source->get());
    if (!layout) return std::unexpected(std::move(layout.error()));
    auto frames = source_frames(*layout);
    if (!frames) return std::unexpected(std::move(frames.error()));
    // ffmpeg reads the whole file, header included.
    if (::lseek(source->get(), 0, SEEK_SET) != 0) return std::unexpected(os_error());

    auto target = create_new_file(folder, "voice-", ".wav");
    if (!target) return std::unexpected(std::move(target.error()));

    const auto program = find_ffmpeg(search);
    if (!program) {
        return std::unexpected(Error{kNeedsFfmpeg}.with_cause(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    platform::SpawnRequest request;
    request.program = *program;
    request.args = ffmpeg_arguments(filter_text(layout->format.sample_rate, *frames, level));
    request.in = platform::Stdio::descriptor(source->get());
    request.out = platform::Stdio::descriptor(target->fd.get());
    request.err = platform::Stdio::null();
    auto status = platform::run(request);
    if (!status) return std::unexpected(Error{kNeedsFfmpeg}.with_cause(status.error()));
    if (!status->success()) return std::unexpected(Error{kNeedsFfmpeg});

    if (auto sealed = check_and_seal(target->fd.get(), target->guard.path(), *layout, *frames); !sealed) {
        return std::unexpected(std::move(sealed.error()));
    }
    if (auto synced = sync_folder(folder); !synced) return std::unexpected(std::move(synced.error()));

    core::AudioTrack processed = source_track;
    processed.asset = target->guard.path().filename().string();
    processed.name = processed_name(source_track.name, level);
    return Enhanced{std::move(processed), std::move(target->guard)};
}

std::expected<std::vector<core::AudioTrack>, Error> lanes(const core::Manifest& manifest, std::size_t track,
                                                          core::AudioTrack processed) {
    std::vector<core::AudioTrack> tracks = manifest.audio;
    if (tracks.size() >= kMaxTracks) return std::unexpected(Error{kFreeLane});
    if (track >= tracks.size()) return std::unexpected(Error{Fault::NoSuchAudioTrack});
    processed.muted = tracks[track].muted;
    tracks[track].muted = true;
    tracks.push_back(std::move(processed));
    return tracks;
}

}  // namespace orvo::encode::voice
