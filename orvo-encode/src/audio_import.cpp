#include "orvo_encode/audio_import.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_platform/process.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::audio {
namespace {

constexpr std::uint32_t kTargetRate = 48000;
constexpr std::size_t kHeaderBuffer = 8192;

constexpr Text kConvertingNeedsFfmpeg{"Щоб перетворити {} на WAV, потрібен ffmpeg, а його не встановлено",
                                      "Converting {} to WAV needs ffmpeg, which is not installed"};

std::unexpected<Error> io_error(std::error_code code) { return std::unexpected(Error{Error::Io{code}}); }
std::unexpected<Error> errno_error() { return std::unexpected(os_error()); }

std::expected<std::filesystem::path, Error> absolute_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto result = std::filesystem::absolute(path, ec);
    if (ec) return io_error(ec);
    return result;
}

// The duration of the converted file after its format checks; the file
// is synced before it is renamed into the bundle.
std::expected<Tick, Error> checked_duration(const std::filesystem::path& converted) {
    core::UniqueFd fd(::open(converted.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno_error();
    core::BorrowedFdInput input(fd.get());
    core::BufferedReader reader(input, kHeaderBuffer);
    auto wav = core::WavStream::open(reader);
    if (!wav) return std::unexpected(Error{wav.error()});
    const core::WavFormat& f = wav->format();
    const bool accepted = f.encoding == core::WavEncoding::integer_pcm && f.bits_per_sample == 16 &&
                          f.sample_rate != 0 && (f.channels == 1 || f.channels == 2);
    if (!accepted) return std::unexpected(Error{Fault::ImportFormat});

    // A data chunk of unknown size (0 or 0xFFFFFFFF) runs to the end of the file.
    auto size = file_size(fd.get());
    if (!size) return std::unexpected(size.error());
    const std::uint64_t data_bytes = wav->data_bytes_in(*size);
    const std::uint64_t frames = data_bytes / 2 / f.channels;
    const Tick duration = Tick::from_units(static_cast<std::int64_t>(frames), f.sample_rate);
    if (duration.value <= 0) return std::unexpected(Error{Fault::EmptyAudioTrack});
    if (::fsync(fd.get()) != 0) return errno_error();
    return duration;
}

}  // namespace

std::vector<std::string> converter_arguments(const std::filesystem::path& source,
                                             const std::filesystem::path& target) {
    return {"-nostdin", "-v", "error", "-protocol_whitelist", "file",
            "-i", "file:" + source.string(),
            "-map", "0:a:0", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", "-f", "wav",
            "file:" + target.string()};
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = core::utf8::sequence_length(text, at);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");  // U+FFFD
            ++at;
        } else {
            out.append(text.substr(at, n));
            at += n;
        }
    }
    return out;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        const std::size_t n = core::utf8::sequence_length(text, at);
        at += n == 0 ? 1 : n;
    }
    return text.substr(0, at);
}

Error ffmpeg_missing(const std::filesystem::path& file) {
    return Error{kInstallFfmpeg}.with_context(fmt::format(fmt::runtime(kConvertingNeedsFfmpeg.get()), file.string()));
}

std::expected<ImportedTrack, Error> import_track(const std::filesystem::path& bundle,
                                                 const std::filesystem::path& source, std::string_view name, Tick at,
                                                 const ProgramSearch& search) {
    auto bundle_path = absolute_path(bundle);
    if (!bundle_path) return std::unexpected(bundle_path.error());
    auto source_path = absolute_path(source);
    if (!source_path) return std::unexpected(source_path.error());
    const auto ffmpeg = find_ffmpeg(search);
    if (!ffmpeg) return std::unexpected(ffmpeg_missing(source_path->filename()));

    // 1. The scratch folder, removed with its content when this call returns.
    auto scratch = ScratchFolder::create(*bundle_path, "audio", source_path->filename().string());
    if (!scratch) return std::unexpected(scratch.error());
    const std::filesystem::path converted = *scratch / "audio.wav";

    // 2-3. The converter; its messages are not shown.
    platform::SpawnRequest request;
    request.program = *ffmpeg;
    request.args = converter_arguments(*source_path, converted);
    request.in = request.out = request.err = platform::Stdio::null();
    auto status = platform::run(request);
    if (!status) return io_error(status.error());
    if (!status->success()) return std::unexpected(Error{kUnreadableAudio});

    // 4-5. The converted file's format and duration.
    auto duration = checked_duration(converted);
    if (!duration) return std::unexpected(duration.error());

    // 6. A new name in the bundle, then the converted file renamed onto it.
    auto target = create_new_file(*bundle_path, "audio-", ".wav");
    if (!target) return std::unexpected(target.error());
    target->fd.reset();
    if (::rename(converted.c_str(), target->guard.path().c_str()) != 0) return errno_error();
    if (auto synced = sync_folder(*bundle_path); !synced) return std::unexpected(synced.error());

    // 7. The track.
    core::AudioTrack track;
    track.asset = valid_utf8(target->guard.path().filename().string());
    track.name = std::string(first_scalars(valid_utf8(name), kTrackNameScalars));
    track.at = at;
    track.offset = Tick::zero();
    track.length = *duration;
    track.source_length = *duration;
    track.gain = 1.0f;
    track.on_sequence = false;
    track.muted = false;
    return ImportedTrack{std::move(track), std::move(target->guard)};
}

}  // namespace orvo::encode::audio
