#include "orvo_capture/interrupted.hpp"

#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/focus.hpp"
#include "orvo_capture/ink_session.hpp"
#include "orvo_capture/pump.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_capture/take.hpp"
#include "orvo_capture/takes.hpp"
#include "orvo_core/own_folder.hpp"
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
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <dirent.h>
#include <unistd.h>

namespace orvo::capture::interrupted {
namespace {

namespace fs = std::filesystem;
namespace mux = plenk::media::isobmff::mux;

constexpr std::string_view kRecordHead = "orvoplenk take 1";
constexpr std::string_view kSessionHead = "orvoplenk session 1";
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

// A file of ours in the folder, read whole without following a link.
std::optional<std::string> read_in(int dir, std::string_view name) {
    auto fd = core::open_own_file(dir, name, O_RDONLY);
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string with_suffix(std::string_view name, std::string_view suffix) { return std::string(name) + std::string(suffix); }

// The folder holding `file`, opened to read the files beside it.
core::UniqueFd parent_of(const fs::path& file) {
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return core::UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<std::int64_t> read_start_in(int dir, std::string_view file) {
    const auto text = read_in(dir, with_suffix(file, kStartSuffix));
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

bool exists_in(int dir, std::string_view name) {
    struct stat st {};
    return ::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::expected<void, Error> finish_movie_in(int dir, const fs::path& movie) {
    const std::string name = movie.filename().string();
    const fs::path index_path = beside(movie, kIndexSuffix);
    const auto bytes = read_in(dir, with_suffix(name, kIndexSuffix));
    if (!bytes) return fail_errno(ENOENT);
    const auto* head = reinterpret_cast<const std::uint8_t*>(bytes->data());
    if (bytes->size() <= kIndexHead || std::memcmp(head, kIndexMagic.data(), 8) != 0)
        return std::unexpected(Error(damaged_index).about(index_path.string()));
    mux::MovieIndex index;
    index.free_pos = plenk::media::load_be64(head + 16);
    index.mdat_pos = plenk::media::load_be64(head + 24);
    index.media_end = plenk::media::load_be64(head + 32);
    index.moov.assign(head + kIndexHead, head + bytes->size());
    auto opened = core::open_own_file(dir, name, O_RDWR);
    if (!opened) return std::unexpected(io_error(opened.error()).about(movie.string()));
    core::UniqueFd fd = std::move(*opened);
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

struct TakeRecord {
    fs::path destination;
    core::CaptureQuality quality = core::CaptureQuality::standard;
    core::InkDisappearance ink = core::InkDisappearance::fade;
};

std::optional<TakeRecord> read_record(int dir) {
    const auto text = read_in(dir, kTakeRecord);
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

// The destination a session's takes folder notes, if it holds its record.
std::optional<fs::path> read_session_destination(int dir) {
    const auto text = read_in(dir, kSessionRecord);
    constexpr std::string_view kKey = "destination ";
    if (!text || !text->starts_with(std::string(kSessionHead) + "\n")) return std::nullopt;
    const std::string_view rest = std::string_view(*text).substr(kSessionHead.size() + 1);
    if (!rest.starts_with(kKey) || rest.size() == kKey.size()) return std::nullopt;
    fs::path destination(rest.substr(kKey.size()));
    if (!destination.is_absolute()) return std::nullopt;
    return destination;
}

// The sound file's frames: its data size over the frame size.
struct WavFacts {
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
};

std::optional<WavFacts> wav_facts(int dir, std::string_view name) {
    auto fd = core::open_own_file(dir, name, O_RDONLY);
    if (!fd) return std::nullopt;
    std::uint8_t head[44];
    if (::pread(fd->get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return std::nullopt;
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
// `dir` is the folder, opened and found ours.
std::expected<fs::path, Error> recover(const fs::path& folder, int dir, const fs::path& destination,
                                       const std::optional<fs::path>& published_as) {
    const auto record = read_record(dir);
    if (!record) return std::unexpected(Error(no_take_record));
    const fs::path screen = folder / "screen.mp4";
    const auto origin = read_start_in(dir, "screen.mp4");
    if (!origin) return std::unexpected(Error(no_screen_index));
    // A take that ended by a failed write had its screen movie finished by its recorder, which
    // then removed the index: that movie is taken as it is.
    const bool indexed = exists_in(dir, with_suffix("screen.mp4", kIndexSuffix));
    if (indexed)
        if (auto ok = finish_movie_in(dir, screen); !ok) return std::unexpected(std::move(ok.error()));
    auto duration = movie_duration(screen);
    if (!duration && !indexed) return std::unexpected(Error(no_screen_index));
    if (!duration) return std::unexpected(std::move(duration.error()));

    // The camera movie is kept when it can be read; the helper may have finished it itself.
    std::optional<core::CameraTrack> camera;
    const fs::path webcam = folder / kWebcamMovie;
    if (const auto camera_origin = read_start_in(dir, kWebcamMovie)) {
        bool usable = true;
        if (exists_in(dir, with_suffix(kWebcamMovie, kIndexSuffix))) usable = finish_movie_in(dir, webcam).has_value();
        if (usable) {
            if (auto length = movie_duration(webcam); length && *length > Tick::zero())
                camera = core::CameraTrack{std::nullopt, std::string(kWebcamMovie), *length,
                                           take_tick(*camera_origin, *origin), std::nullopt};
        }
    }

    std::vector<core::AudioTrack> audio_tracks;
    for (const bool microphone : {false, true}) {
        const std::string_view name = microphone ? "microphone.wav" : "system.wav";
        const fs::path wav = folder / name;
        const auto first = read_start_in(dir, name);
        const auto facts = wav_facts(dir, name);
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
    // Typing the helper could not place goes where the pointer was, as a finished take's does.
    if (const auto answers = read_in(dir, kTypingAtPointerJournal))
        for (const core::Event& e : focus::typing_at_pointer(take.events, focus::pointer_answers(*answers)))
            if (e.at <= *duration) typed.push_back(e);
    take.events.insert(take.events.end(), typed.begin(), typed.end());
    std::stable_sort(take.events.begin(), take.events.end(),
                     [](const core::Event& a, const core::Event& b) { return a.at < b.at; });
    // The drawing overlay's log holds every stroke ended before the kill (the overlay ends
    // the stroke being drawn when its input closes); it is read back as a finished take's is.
    const fs::path ink_log = folder / ink::kLogName;
    if (const auto logged = read_in(dir, ink::kLogName)) {
        auto strokes = ink::strokes_from_log(complete_lines(*logged), *origin, *duration, record->ink);
        if (!strokes) return std::unexpected(std::move(strokes.error()));
        take.strokes = std::move(*strokes);
    }
    take.audio = std::move(audio_tracks);
    take.camera = std::move(camera);
    Devices options;
    options.quality = record->quality;
    // What is written from here on goes by path: into the folder that was checked, or nowhere.
    if (!core::names_folder(folder.c_str(), dir)) return fail_errno(ESTALE);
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
// `dir` is the takes folder, opened and found ours with all it holds.
std::expected<fs::path, Error> recover_session(const fs::path& takes_folder, int dir, const fs::path& destination) {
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
        core::UniqueFd fd(::openat(dir, folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) return fail_errno(errno);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno(errno);
        const fs::path next = takes_folder / fmt::format("Take-{:04}.orvoplenk", takes.size() + 1);
        auto recovered = recover(folder, fd.get(), destination, next);
        if (recovered) {
            takes.push_back(*recovered);
            continue;
        }
        if (!read_start_in(fd.get(), "screen.mp4") && !takes.empty()) {
            fs::remove_all(folder, ec);
            continue;
        }
        return std::unexpected(std::move(recovered.error()));
    }
    if (takes.empty()) return std::unexpected(Error(no_take_record));
    if (!core::names_folder(takes_folder.c_str(), dir)) return fail_errno(ESTALE);
    // Named from the session's own destination, whoever finds it.
    const fs::path target = recovered_name(read_session_destination(dir).value_or(destination));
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

std::expected<void, Error> write_session_record(const fs::path& takes_folder, const fs::path& destination) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return std::unexpected(io_error(ec));
    return replace_file(takes_folder / kSessionRecord, fmt::format("{}\ndestination {}", kSessionHead, absolute.string()));
}

std::expected<void, Error> StagingLock::remove_journal() const { return interrupted::remove_journal(folder_); }

std::expected<void, Error> remove_journal(const fs::path& folder) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == kTakeRecord || name == kTypingJournal || name == kTypingAtPointerJournal || ends_with(name, kIndexSuffix) || ends_with(name, kStartSuffix) || ends_with(name, ".new")) {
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
    const core::UniqueFd dir = parent_of(file);
    if (!dir.valid()) return std::nullopt;
    return read_start_in(dir.get(), file.filename().string());
}

std::expected<void, Error> finish_movie(const fs::path& movie) {
    const core::UniqueFd dir = parent_of(movie);
    if (!dir.valid()) return fail_errno(errno);
    return finish_movie_in(dir.get(), movie);
}

std::string Outcome::note() const {
    if (project) return fmt::format(fmt::runtime(recovered_note.get()), project->string());
    if (not_ours) return core::left_alone_note(folder.string(), *not_ours);
    const std::string why = error ? error->chain() : std::string();
    if (kept_as) return fmt::format(fmt::runtime(not_recovered_kept_note.get()), folder.string(), why, kept_as->string());
    if (removed) return fmt::format(fmt::runtime(not_recovered_removed_note.get()), folder.string(), why);
    return fmt::format(fmt::runtime(not_recovered_note.get()), folder.string(), why);
}

namespace {

// A folder beside the destination as the scan found it: ours and free (its descriptor holds
// its lock), or not ours (why).
struct Found {
    fs::path folder;
    core::UniqueFd dir;
    std::optional<core::Distrusted> not_ours;
};

bool is_session(const fs::path& folder) { return folder.filename().string().starts_with(kTakesPrefix); }

// Opens a staging or takes folder and checks it is ours; a takes folder holds take folders.
std::expected<core::UniqueFd, core::Distrusted> open_found(int parent, const fs::path& folder) {
    return core::open_own_folder(parent, folder.filename().c_str(), is_session(folder) ? 1 : 0);
}

// The names in an open folder, but "." and ".."; none when it cannot be listed.
std::optional<std::vector<std::string>> entry_names(int dir) {
    const int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
    if (!listing) {
        ::close(listing_fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(listing.get())) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

// Whether a folder holds nothing, or only its session's record.
bool holds_only_record(int dir) {
    const auto names = entry_names(dir);
    return names && std::all_of(names->begin(), names->end(), [](const std::string& n) { return n == kSessionRecord; });
}

// Staging and takes folders beside `destination` whose lock is free and that are not empty,
// and every folder there by their names that is not ours, each once.
std::vector<Found> scan(const fs::path& destination) {
    std::vector<Found> found;
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return found;
    const fs::path place = absolute.parent_path();
    const core::UniqueFd parent(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return found;
    // Takes recorded on their own stage beside their destination; those of a session, in its
    // takes folder there, which its session holds locked while it lives.
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(place, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kStagingPrefix) || name.starts_with(kTakesPrefix)) names.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& folder : names) {
        auto dir = core::open_real_folder(parent.get(), folder.filename().c_str());
        if (!dir) {
            // Gone since the listing.
            if (dir.error().why == core::Distrust::unreadable && dir.error().error == ENOENT) continue;
            found.push_back({folder, core::UniqueFd(), dir.error()});
            continue;
        }
        // Held by a living recorder, or by another front end recovering or publishing it now;
        // looked at only once free, so that one being published is not taken for a stranger.
        if (::flock(dir->get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (auto bad = core::check_own_folder(dir->get(), is_session(folder) ? 1 : 0)) {
            found.push_back({folder, core::UniqueFd(), std::move(*bad)});
            continue;
        }
        // A session killed before its first take began: nothing but its record, if that.
        if (is_session(folder) && holds_only_record(dir->get())) {
            if (core::names_folder(folder.c_str(), dir->get())) fs::remove_all(folder, ec);
            continue;
        }
        // Just made by a recorder that has not locked it yet, or killed before anything was
        // written into it.
        if (fs::is_empty(folder, ec)) continue;
        found.push_back({folder, std::move(*dir), std::nullopt});
    }
    return found;
}

std::expected<fs::path, Error> recover_found(const fs::path& folder, int dir, const fs::path& destination) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    if (ec) return std::unexpected(io_error(ec));
    if (is_session(folder)) return recover_session(folder, dir, absolute);
    return recover(folder, dir, absolute, std::nullopt);
}

// Whether a take's folder holds anything a user could want: screen samples that an index
// holds (a first sample noted without one cannot be read back), a screen movie its recorder
// finished itself (a take ended by a failed write), a camera frame, or sound past its header.
bool holds_media(int dir, const fs::path& folder) {
    if (exists_in(dir, with_suffix("screen.mp4", kIndexSuffix)) || read_start_in(dir, kWebcamMovie)) return true;
    if (read_start_in(dir, "screen.mp4") && movie_duration(folder / "screen.mp4")) return true;
    for (const std::string_view wav : {"system.wav", "microphone.wav"}) {
        if (const auto facts = wav_facts(dir, wav); facts && facts->frames > 0) return true;
    }
    return false;
}

// The same for a session's takes folder: a finished take, or a take folder holding media.
bool session_holds_media(int dir, const fs::path& folder) {
    const auto names = entry_names(dir);
    if (!names) return true;
    for (const std::string& name : *names) {
        if (is_take_name(name)) return true;
        if (!name.starts_with(kStagingPrefix)) continue;
        const core::UniqueFd take(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!take.valid() || holds_media(take.get(), folder / name)) return true;
    }
    return false;
}

// A folder that could not be recovered goes out of the way of the next scan: removed when it
// holds nothing to keep, else renamed so that its name says so.
void set_aside(Outcome& outcome, int dir) {
    const fs::path& folder = outcome.folder;
    const bool wanted = is_session(folder) ? session_holds_media(dir, folder) : holds_media(dir, folder);
    if (!core::names_folder(folder.c_str(), dir)) return;
    std::error_code ec;
    if (!wanted) {
        fs::remove_all(folder, ec);
        outcome.removed = !ec;
        return;
    }
    const std::string name = folder.filename().string();
    const std::string_view prefix = is_session(folder) ? kTakesPrefix : kStagingPrefix;
    const fs::path aside = folder.parent_path() / (std::string(kUnrecoveredPrefix) + name.substr(prefix.size()));
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) outcome.kept_as = aside;
}

}  // namespace

std::vector<fs::path> find_interrupted(const fs::path& destination) {
    std::vector<fs::path> found;
    for (const Found& f : scan(destination))
        if (!f.not_ours) found.push_back(f.folder);
    return found;
}

std::expected<fs::path, Error> recover_folder(const fs::path& folder, const fs::path& destination) {
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    const core::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) return fail_errno(errno);
    auto dir = open_found(parent_fd.get(), folder);
    if (!dir) return std::unexpected(Error(Error::System{fmt::format(fmt::runtime(not_ours_reason.get()), dir.error().reason())}));
    if (::flock(dir->get(), LOCK_EX | LOCK_NB) != 0) return fail_errno(errno);
    return recover_found(folder, dir->get(), destination);
}

std::vector<Outcome> recover_beside(const fs::path& destination) {
    std::vector<Outcome> outcomes;
    for (Found& found : scan(destination)) {
        Outcome outcome;
        outcome.folder = found.folder;
        if (found.not_ours) {
            outcome.not_ours = std::move(found.not_ours);
        } else if (auto recovered = recover_found(found.folder, found.dir.get(), destination)) {
            outcome.project = *recovered;
        } else {
            outcome.error = std::move(recovered.error());
            set_aside(outcome, found.dir.get());
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace orvo::capture::interrupted
