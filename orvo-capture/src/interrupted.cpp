#include "orvo_capture/interrupted.hpp"

#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/ink_session.hpp"
#include "orvo_capture/pump.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_capture/take.hpp"
#include "orvo_capture/takes.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/fd_file.hpp"
#include "plenk_media/endian.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture::interrupted {
namespace {

namespace fs = std::filesystem;
namespace mux = plenk::media::isobmff::mux;

constexpr std::string_view kRecordHead = "orvoplenk take 1";
constexpr std::string_view kIndexMagic = "ORVOIDX1";
constexpr std::size_t kIndexHead = 8 + 8 * 4;
constexpr std::string_view kWebcamMovie = "webcam.mp4";

std::unexpected<Error> fail_errno(int code) { return std::unexpected(io_error(code)); }

fs::path beside(const fs::path& file, std::string_view suffix) {
    fs::path p = file;
    p += suffix;
    return p;
}

std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool ends_with(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

std::expected<void, Error> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Written whole under a temporary name, then renamed over the old file, so a kill leaves
// the old one or the new one.
std::expected<void, Error> replace_file(const fs::path& path, std::string_view data) {
    const fs::path temporary = beside(path, ".new");
    core::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail_errno(errno);
    if (auto ok = write_all(fd.get(), data); !ok) return ok;
    if (::close(fd.release()) != 0) return fail_errno(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail_errno(errno);
    return {};
}

std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

struct TakeRecord {
    fs::path destination;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    core::InkDisappearance ink = core::InkDisappearance::fade;
};

std::optional<TakeRecord> read_record(const fs::path& folder) {
    const auto text = read_whole(folder / kTakeRecord);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line) || line != kRecordHead) return std::nullopt;
    TakeRecord record;
    bool has_destination = false;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "quality") {
            if (value == "retina60") record.quality = core::CaptureQuality::retina60;
            else if (value == "retina") record.quality = core::CaptureQuality::retina;
        } else if (key == "ink") {
            if (value == "instant") record.ink = core::InkDisappearance::instant;
        } else if (key == "destination") {
            // The last line: the path may hold any byte but the zero.
            std::string rest = value;
            std::string more;
            while (std::getline(in, more)) rest += "\n" + more;
            record.destination = rest;
            has_destination = !rest.empty();
        }
    }
    if (!has_destination) return std::nullopt;
    return record;
}

// The sound file's frames: its data size over the frame size.
struct WavFacts {
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
};

std::optional<WavFacts> wav_facts(const fs::path& path) {
    core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::uint8_t head[44];
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return std::nullopt;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 || std::memcmp(head + 36, "data", 4) != 0)
        return std::nullopt;
    const std::uint16_t channels = static_cast<std::uint16_t>(head[22] | (head[23] << 8));
    const std::uint32_t rate = load_le32(head + 24);
    const std::uint32_t data = load_le32(head + 40);
    if (channels == 0 || rate == 0) return std::nullopt;
    return WavFacts{rate, data / (2u * channels)};
}

std::vector<core::Event> journal_events(const fs::path& path, Tick duration) {
    std::vector<core::Event> events;
    std::ifstream in(path);
    std::string line;
    // A line cut short by the kill ends what is read.
    while (std::getline(in, line)) {
        auto event = core::parse_event(line);
        if (!event) break;
        if (event->at <= duration) events.push_back(std::move(*event));
    }
    std::stable_sort(events.begin(), events.end(), [](const core::Event& a, const core::Event& b) { return a.at < b.at; });
    return events;
}

// The text up to its last line feed: a line cut short by the kill is not read.
std::string_view complete_lines(std::string_view text) {
    const std::size_t end = text.rfind('\n');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// The first free name "<destination's stem> (recovered).orvoplenk" beside the destination,
// numbered from 2 when that one is taken.
fs::path recovered_name(const fs::path& destination) {
    const fs::path parent = destination.parent_path();
    const std::string stem = destination.stem().string();
    for (int n = 1;; ++n) {
        const std::string label = n == 1 ? " (recovered)" : fmt::format(" (recovered {})", n);
        fs::path candidate = parent / (stem + label + ".orvoplenk");
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

// Finishes an interrupted take's folder as a take is finished and publishes it: as
// `published_as` when given (a take of a session, under its take name), else beside its own
// recorded destination (or `destination` when the record names none), with " (recovered)".
std::expected<fs::path, Error> recover(const fs::path& folder, const fs::path& destination,
                                       const std::optional<fs::path>& published_as) {
    const auto record = read_record(folder);
    if (!record) return std::unexpected(Error(no_take_record));
    const fs::path screen = folder / "screen.mp4";
    const auto origin = read_start(screen);
    if (!origin) return std::unexpected(Error(no_screen_index));
    // A take that ended by a failed write had its screen movie finished by its recorder, which
    // then removed the index: that movie is taken as it is.
    const bool indexed = fs::exists(beside(screen, kIndexSuffix));
    if (indexed)
        if (auto ok = finish_movie(screen); !ok) return std::unexpected(std::move(ok.error()));
    auto duration = movie_duration(screen);
    if (!duration && !indexed) return std::unexpected(Error(no_screen_index));
    if (!duration) return std::unexpected(std::move(duration.error()));

    // The camera movie is kept when it can be read; the helper may have finished it itself.
    std::optional<core::CameraTrack> camera;
    const fs::path webcam = folder / kWebcamMovie;
    if (const auto camera_origin = read_start(webcam)) {
        bool usable = true;
        if (fs::exists(beside(webcam, kIndexSuffix))) usable = finish_movie(webcam).has_value();
        if (usable) {
            if (auto length = movie_duration(webcam); length && *length > Tick::zero())
                camera = core::CameraTrack{std::nullopt, std::string(kWebcamMovie), *length,
                                           take_tick(*camera_origin, *origin), std::nullopt};
        }
    }

    std::vector<core::AudioTrack> audio_tracks;
    for (const bool microphone : {false, true}) {
        const fs::path wav = folder / (microphone ? "microphone.wav" : "system.wav");
        const auto first = read_start(wav);
        const auto facts = wav_facts(wav);
        if (!first || !facts) continue;
        const Tick source_length = Tick::from_units(static_cast<std::int64_t>(facts->frames), facts->rate);
        auto track = audio::placed_track(wav, std::string(microphone ? audio::microphone_name.get() : audio::system_audio_name.get()), *first, *origin, source_length, *duration);
        if (track) audio_tracks.push_back(std::move(*track));
    }

    auto kept = kept_interval(TakeInterval{*origin, std::numeric_limits<std::int64_t>::max()}, *origin, *duration,
                              frame_length(record->quality), camera, audio_tracks);
    if (!kept) return std::unexpected(std::move(kept.error()));

    TakeContents take;
    take.screen_duration = *duration;
    take.start = kept->start;
    take.end = kept->end;
    take.events = journal_events(folder / "telemetry.jsonl", *duration);
    // Typing events have their own journal, written as the focus helper answered.
    std::vector<core::Event> typed = journal_events(folder / kTypingJournal, *duration);
    take.events.insert(take.events.end(), typed.begin(), typed.end());
    std::stable_sort(take.events.begin(), take.events.end(),
                     [](const core::Event& a, const core::Event& b) { return a.at < b.at; });
    // The drawing overlay's log holds every stroke ended before the kill (the overlay ends
    // the stroke being drawn when its input closes); it is read back as a finished take's is.
    const fs::path ink_log = folder / ink::kLogName;
    if (const auto logged = read_whole(ink_log)) {
        auto strokes = ink::strokes_from_log(complete_lines(*logged), *origin, *duration, record->ink);
        if (!strokes) return std::unexpected(std::move(strokes.error()));
        take.strokes = std::move(*strokes);
    }
    take.audio = std::move(audio_tracks);
    take.camera = std::move(camera);
    Devices options;
    options.quality = record->quality;
    if (auto saved = save_project(folder, take, options); !saved) return std::unexpected(std::move(saved.error()));
    if (auto loaded = core::timeline::Project::load(folder.c_str()); !loaded) {
        ::unlink((folder / "project.json").c_str());
        return std::unexpected(Error(std::move(loaded.error())).with_context("validating recorded bundle"));
    }
    if (auto removed = remove_journal(folder); !removed) return std::unexpected(std::move(removed.error()));
    if (::unlink(ink_log.c_str()) != 0 && errno != ENOENT) return fail_errno(errno);
    const fs::path target = published_as ? *published_as
                                         : recovered_name(record->destination.is_absolute() ? record->destination : destination);
    if (auto published = publish_bundle(folder, target); !published) return std::unexpected(std::move(published.error()));
    return target;
}

bool is_take_name(const std::string& name) {
    return name.size() == 19 && name.starts_with("Take-") && name.ends_with(".orvoplenk") &&
           std::all_of(name.begin() + 5, name.begin() + 9, [](char c) { return c >= '0' && c <= '9'; });
}

// A session whose program ended before it published: its finished takes, and the take it was
// recording (finished from its journal as the next take), joined as the session would have
// joined them and published beside `destination` with " (recovered)". Until the join has
// been published the takes folder keeps everything it held; a take folder that held no frame
// yet is dropped, having nothing to lose.
std::expected<fs::path, Error> recover_session(const fs::path& takes_folder, const fs::path& destination) {
    std::vector<fs::path> takes, staging;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(takes_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        if (is_take_name(name)) takes.push_back(entry.path());
        else if (name.starts_with(kStagingPrefix)) staging.push_back(entry.path());
    }
    if (ec) return std::unexpected(io_error(ec));
    std::sort(takes.begin(), takes.end());
    for (const fs::path& folder : staging) {
        core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) return fail_errno(errno);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno(errno);
        const fs::path next = takes_folder / fmt::format("Take-{:04}.orvoplenk", takes.size() + 1);
        auto recovered = recover(folder, destination, next);
        if (recovered) {
            takes.push_back(*recovered);
            continue;
        }
        if (!read_start(folder / "screen.mp4") && !takes.empty()) {
            fs::remove_all(folder, ec);
            continue;
        }
        return std::unexpected(std::move(recovered.error()));
    }
    if (takes.empty()) return std::unexpected(Error(no_take_record));
    const fs::path target = recovered_name(destination);
    // What a publication cut short left of its join is made again.
    fs::remove_all(takes_folder / "joined.orvoplenk", ec);
    if (auto joined = takes::publish(takes, {}, takes_folder, target); !joined) return std::unexpected(std::move(joined.error()));
    fs::remove_all(takes_folder, ec);
    return target;
}

}  // namespace

std::expected<StagingLock, Error> StagingLock::hold(const fs::path& folder, const fs::path& destination,
                                                    std::string_view quality, std::string_view ink) {
    core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail_errno(errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno(errno);
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return std::unexpected(io_error(ec));
    const auto started = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string text = fmt::format("{}\nstarted {}\nquality {}\nink {}\ndestination {}", kRecordHead,
                                         started.count(), quality, ink, absolute.string());
    if (auto ok = replace_file(folder / kTakeRecord, text); !ok) return std::unexpected(std::move(ok.error()));
    return StagingLock(std::move(fd), folder);
}

std::expected<void, Error> StagingLock::remove_journal() const { return interrupted::remove_journal(folder_); }

std::expected<void, Error> remove_journal(const fs::path& folder) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == kTakeRecord || name == kTypingJournal || ends_with(name, kIndexSuffix) || ends_with(name, kStartSuffix) || ends_with(name, ".new")) {
            if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) return fail_errno(errno);
        }
    }
    if (ec) return std::unexpected(io_error(ec));
    return {};
}

std::expected<void, Error> write_movie_index(const fs::path& movie, std::int64_t origin_ns, const mux::MovieIndex& index) {
    std::string bytes(kIndexHead, '\0');
    auto* head = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::memcpy(head, kIndexMagic.data(), 8);
    plenk::media::store_be64(head + 8, static_cast<std::uint64_t>(origin_ns));
    plenk::media::store_be64(head + 16, index.free_pos);
    plenk::media::store_be64(head + 24, index.mdat_pos);
    plenk::media::store_be64(head + 32, index.media_end);
    bytes.append(reinterpret_cast<const char*>(index.moov.data()), index.moov.size());
    return replace_file(beside(movie, kIndexSuffix), bytes);
}

std::expected<void, Error> write_start(const fs::path& file, std::int64_t host_ns) {
    return replace_file(beside(file, kStartSuffix), std::to_string(host_ns));
}

std::optional<std::int64_t> read_start(const fs::path& file) {
    const auto text = read_whole(beside(file, kStartSuffix));
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    std::size_t used = 0;
    try {
        value = std::stoll(*text, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != text->size()) return std::nullopt;
    return value;
}

std::expected<void, Error> finish_movie(const fs::path& movie) {
    const fs::path index_path = beside(movie, kIndexSuffix);
    const auto bytes = read_whole(index_path);
    if (!bytes) return fail_errno(ENOENT);
    const auto* head = reinterpret_cast<const std::uint8_t*>(bytes->data());
    if (bytes->size() <= kIndexHead || std::memcmp(head, kIndexMagic.data(), 8) != 0)
        return std::unexpected(Error(damaged_index).about(index_path.string()));
    mux::MovieIndex index;
    index.free_pos = plenk::media::load_be64(head + 16);
    index.mdat_pos = plenk::media::load_be64(head + 24);
    index.media_end = plenk::media::load_be64(head + 32);
    index.moov.assign(head + kIndexHead, head + bytes->size());
    core::UniqueFd fd(::open(movie.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) return fail_errno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
    if (static_cast<std::uint64_t>(st.st_size) < index.media_end)
        return std::unexpected(Error(damaged_index).about(index_path.string()));
    encode::FdFile file(fd.get());
    if (auto ok = mux::finish_from_index(file, index); !ok)
        return std::unexpected(Error(Error::System{ok.error().to_string()}).about(movie.string()));
    if (::ftruncate(fd.get(), static_cast<off_t>(index.media_end + index.moov.size())) != 0) return fail_errno(errno);
    // The index stays until the folder is published: a recovery that fails later can be
    // tried again from the same index.
    if (::close(fd.release()) != 0) return fail_errno(errno);
    return {};
}

std::string Outcome::note() const {
    if (project) return fmt::format(fmt::runtime(recovered_note.get()), project->string());
    return fmt::format(fmt::runtime(not_recovered_note.get()), folder.string(), error ? error->chain() : std::string());
}

std::vector<fs::path> find_interrupted(const fs::path& destination) {
    std::vector<fs::path> found;
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return found;
    // Takes recorded on their own stage beside their destination; those of a session, in its
    // takes folder there, which its session holds locked while it lives.
    std::vector<fs::path> folders, sessions;
    auto look_in = [&](const fs::path& place) {
        std::error_code listing;
        for (const fs::directory_entry& entry : fs::directory_iterator(place, listing)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory(listing) || entry.is_symlink(listing)) continue;
            if (name.starts_with(kStagingPrefix)) folders.push_back(entry.path());
            else if (name.starts_with(kTakesPrefix)) sessions.push_back(entry.path());
        }
    };
    look_in(absolute.parent_path());
    for (const fs::path& session : sessions) {
        core::UniqueFd fd(::open(session.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (!fs::is_empty(session, ec)) folders.push_back(session);
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        // Held by a living recorder, or by another front end recovering it now.
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Killed before anything was written into it.
        if (fs::is_empty(folder, ec)) continue;
        found.push_back(folder);
    }
    return found;
}

std::expected<fs::path, Error> recover_folder(const fs::path& folder, const fs::path& destination) {
    core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return fail_errno(errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno(errno);
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return std::unexpected(io_error(ec));
    if (folder.filename().string().starts_with(kTakesPrefix)) return recover_session(folder, absolute);
    return recover(folder, absolute, std::nullopt);
}

std::vector<Outcome> recover_beside(const fs::path& destination) {
    std::vector<Outcome> outcomes;
    for (const fs::path& folder : find_interrupted(destination)) {
        auto recovered = recover_folder(folder, destination);
        if (recovered) outcomes.push_back({folder, *recovered, std::nullopt});
        else outcomes.push_back({folder, std::nullopt, std::move(recovered.error())});
    }
    return outcomes;
}

}  // namespace orvo::capture::interrupted
