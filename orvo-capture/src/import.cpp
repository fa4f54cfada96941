#include "orvo_capture/import.hpp"

#include "destination.hpp"
#include "movie_files.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/audio_import.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/video_reader.hpp"
#include "plenk_media/demux.hpp"
#include "texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace orvo::capture::import {
namespace {

// A failure that is the movie's, under the line that names the movie the user gave.
Error about_movie(Error error, const std::filesystem::path& movie) {
    return std::move(error).with_context(fmt::format(fmt::runtime(texts::reading_movie.get()), movie.string()));
}

std::unexpected<Error> fail(Fault fault) { return std::unexpected(Error(fault)); }
std::unexpected<Error> fail_io(std::error_code code) { return std::unexpected(io_error(code)); }
std::unexpected<Error> fail_encode(const encode::Error& e) { return std::unexpected(encode_failure(e)); }

// Runs the converter on the movie, writing output; waits for it however long it takes.
std::expected<void, Error> convert(const std::filesystem::path& movie, const std::filesystem::path& output) {
    auto command = camera::helper_command("orvo-avconvert");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args = {"--source", movie.string(), "--preset", "PresetHighestQuality", "--output", output.string()};
    // The conversion does not watch its input: it stays in our group, so the terminal's Ctrl+C
    // that ends us ends it too.
    command->own_process_group = false;
    auto status = platform::run(*command);
    if (!status) return fail_io(status.error());
    if (!status->success()) return fail(Fault::ConversionFailed);
    return {};
}

// A movie that opens but holds no picture at all: no converter gives it one.
bool has_no_video_track(const std::filesystem::path& movie) {
    auto source = open_movie(movie);
    if (!source) return false;
    auto container = plenk::media::isobmff::demux::open(*source);
    return container && !container->track_of_kind(plenk::media::isobmff::demux::TrackKind::Video);
}

}  // namespace

std::expected<Tick, Error> inspect(const std::filesystem::path& movie) {
    auto duration = movie_duration(movie);
    if (!duration) return std::unexpected(std::move(duration.error()));
    auto source = open_movie(movie);
    if (!source) return std::unexpected(std::move(source.error()));
    auto reader = encode::video::VideoReader::open(
        std::make_unique<plenk::media::source::FileSource>(std::move(*source)), *duration);
    if (!reader) return std::unexpected(Error(Error::System{reader.error().message()}));
    const std::uint64_t pixels = std::uint64_t{reader->width()} * reader->height();
    if (pixels > kMaxPixels) return fail(Fault::ResolutionLimit);
    std::vector<std::uint8_t> rgba(pixels * 4);
    if (auto read = reader->read(0, rgba); !read) return std::unexpected(Error(Error::System{read.error().message()}));
    return *duration;
}

std::expected<void, Error> import_video(const std::filesystem::path& movie, const std::filesystem::path& destination) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(movie, ec)) return fail(Fault::ChooseVideoFile);
    if (destination.extension() != ".orvoplenk") return fail(Fault::ProjectExtension);
    auto target = new_project_destination(destination, Fault::ProjectExists, Fault::MissingProjectFolder);
    if (!target) return std::unexpected(std::move(target.error()));

    auto work = encode::ScratchFolder::create(target->parent_path(), "import", target->filename().string());
    if (!work) return fail_encode(work.error());
    const std::filesystem::path screen = *work / "screen.mp4";

    Tick duration{0};
    if (auto usable = inspect(movie)) {
        duration = *usable;
        if (!std::filesystem::copy_file(movie, screen, ec)) return fail_io(ec);
    } else {
        // A movie the reader cannot show goes through the converter; its output must pass.
        if (has_no_video_track(movie))
            return std::unexpected(about_movie(
                Error(Error::System{encode::MovieError::of(encode::MovieErrc::no_video_track).message()}), movie));
        // The converter works through the user's ffmpeg, found on PATH as it finds it: without
        // one nothing is started, and the words say what to install.
        if (!encode::find_ffmpeg()) {
            Error missing(Error::System{fmt::format(fmt::runtime(texts::ffmpeg_missing.get()), movie.string())});
            missing.causes = {std::string(texts::install_ffmpeg.get()), usable.error().chain()};
            return std::unexpected(std::move(missing));
        }
        if (auto converted = convert(std::filesystem::absolute(movie, ec), screen); !converted) {
            // Why the movie could not be used as it is, under the converter's failure.
            if (converted.error().is(Fault::ConversionFailed)) {
                converted.error().causes.push_back(usable.error().chain());
                return std::unexpected(about_movie(std::move(converted.error()), movie));
            }
            return converted;
        }
        auto checked = inspect(screen);
        if (!checked) return std::unexpected(about_movie(std::move(checked.error()), movie));
        duration = *checked;
    }

    auto source = open_movie(screen);
    if (!source) return std::unexpected(std::move(source.error()));
    auto container = plenk::media::isobmff::demux::open(*source);
    if (!container) return fail_encode(encode::Error(container.error()));

    std::vector<core::AudioTrack> audio;
    std::optional<encode::FileGuard> audio_file;
    if (container->track_of_kind(plenk::media::isobmff::demux::TrackKind::Audio)) {
        auto imported = encode::audio::import_track(work->path(), screen, texts::video_audio.get(), Tick{0});
        if (!imported) return fail_encode(imported.error());
        core::AudioTrack track = imported->track;
        track.length = std::min(track.length, duration);
        audio.push_back(std::move(track));
        audio_file.emplace(std::move(imported->file));
    }
    // The work folder is removed as a whole on failure, the WAV file with it.
    if (audio_file) audio_file->keep();

    if (auto saved = save_project(work->path(), whole_movie(duration, std::move(audio)), whole_movie_options()); !saved)
        return saved;
    if (auto loaded = core::timeline::Project::load(work->path().c_str()); !loaded)
        return std::unexpected(Error(std::move(loaded.error())));
    return publish_bundle(work->path(), *target);
}

}  // namespace orvo::capture::import
