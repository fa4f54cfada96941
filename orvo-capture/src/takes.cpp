#include "orvo_capture/takes.hpp"

#include "orvo_capture/save.hpp"
#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/timeline/presenter_ranges.hpp"
#include "orvo_core/timeline/zoom_activity.hpp"
#include "orvo_encode/mixer.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_encode/wav_writer.hpp"
#include "plenk_media/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture::takes {

namespace fs = std::filesystem;
using core::timeline::Project;

namespace {

constexpr std::size_t kStreamBuffer = 8192;
constexpr std::string_view kMicrophone = "microphone.wav";
constexpr std::string_view kSystem = "system.wav";
constexpr core::AutoZoomSettings kDefaultAutoZoom{200, 2000, 3000};
constexpr std::uint16_t kTakeTransitionMs = 400;

// a / b rounded to the nearest integer, halves upward (b > 0).
std::int64_t divide_rounded(std::int64_t a, std::int64_t b) {
    const __int128 twice = static_cast<__int128>(a) * 2 + b;
    const __int128 d = static_cast<__int128>(b) * 2;
    __int128 q = twice / d;
    if (twice % d != 0 && twice < 0) --q;  // floor
    return static_cast<std::int64_t>(q);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

Error encode_error(const encode::Error& e) { return Error(Error::System{e.to_string()}); }
Error movie_error(const encode::MovieError& e) { return Error(Error::System{e.message()}); }
Error core_error(core::Error e) { return Error(std::move(e)); }
Error errno_error() { return io_error(errno); }

// A file written through a fixed buffer.
class OutFile {
public:
    static std::expected<OutFile, Error> create(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(errno_error());
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            const int why = errno;
            ::close(fd);
            return std::unexpected(io_error(why));
        }
        OutFile out(file);
        if (std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer) != 0) return std::unexpected(errno_error());
        return out;
    }
    OutFile(OutFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() {
        if (file_) std::fclose(file_);
    }
    std::expected<void, Error> event(const core::Event& e) {
        errno = 0;
        if (auto ok = core::write_event(file_, e); !ok) return std::unexpected(io_error(ok.error()));
        if (std::fputc('\n', file_) == EOF) return std::unexpected(io_error(errno ? errno : EIO));
        return {};
    }
    std::expected<void, Error> close() {
        std::FILE* f = std::exchange(file_, nullptr);
        if (std::fflush(f) != 0) {
            const int why = errno;
            std::fclose(f);
            return std::unexpected(io_error(why));
        }
        if (std::fclose(f) != 0) return std::unexpected(errno_error());
        return {};
    }

private:
    explicit OutFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

std::expected<std::vector<Take>, Error> load_takes(std::span<const fs::path> folders) {
    std::vector<Take> takes;
    Tick total{0};
    for (const fs::path& folder : folders) {
        auto loaded = Project::load_with_screen(folder.c_str());
        if (!loaded) return std::unexpected(core_error(loaded.error()));
        loaded->screen.reset();
        const core::Manifest& m = loaded->project.manifest;
        const Tick raw_start = m.trim ? m.trim->start : Tick{0};
        const Tick raw_end = m.trim ? m.trim->end : m.duration;
        const Tick start = grid_ceil(raw_start), end = grid_floor(raw_end);
        if (end <= start) return std::unexpected(Error(Fault::EmptyTake));
        takes.push_back(Take{std::move(loaded->project), folder, start, end, total});
        total = total + (end - start);
    }
    return takes;
}

std::expected<void, Error> join_movies(const std::vector<Take>& takes, const fs::path& joined,
                                       const camera::JoinLimits& limits) {
    const core::Manifest& first = takes.front().project.manifest;
    std::vector<camera::JoinSlice> screen;
    for (const Take& t : takes) {
        screen.push_back({grid_units(t.end - t.start), (t.folder / t.project.manifest.screen).string(),
                          grid_units(t.start)});
    }
    if (auto ok = camera::join_video(joined / first.screen, screen, limits); !ok) return ok;
    if (!first.camera) return {};
    std::vector<camera::JoinSlice> cameras;
    for (const Take& t : takes) {
        const auto& cam = t.project.manifest.camera;
        if (!cam) return std::unexpected(Error(Fault::MissingCameraTake));
        cameras.push_back({grid_units(t.end - t.start), (t.folder / cam->asset).string(), grid_units(t.start - cam->at)});
    }
    return camera::join_video(joined / first.camera->asset, cameras, limits);
}

// The WAV of one asset name over all takes, silent where a take has no such track; the
// joined manifest's track for it, or none when no take has one.
std::expected<std::optional<core::AudioTrack>, Error> join_audio(const std::vector<Take>& takes, const fs::path& joined,
                                                                 std::string_view name, Tick total) {
    const core::AudioTrack* found = nullptr;
    for (const Take& t : takes) {
        for (const core::AudioTrack& a : t.project.manifest.audio) {
            if (a.asset == name) {
                found = &a;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return std::nullopt;

    const fs::path path = joined / std::string(name);
    core::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(errno_error());
    auto writer = encode::audio::WavWriter::create(fd.get(), kJoinedRate, 2);
    if (!writer) return std::unexpected(encode_error(writer.error()));
    for (const Take& t : takes) {
        Project copy = t.project.clone();
        copy.manifest.sound_effects = core::SoundEffects{};
        copy.rebuild_sounds();
        std::vector<core::AudioTrack> tracks;
        for (const core::AudioTrack& a : t.project.manifest.audio)
            if (a.asset == name) tracks.push_back(a);
        if (auto ok = copy.set_audio(std::move(tracks)); !ok) return std::unexpected(core_error(ok.error()));
        if (auto ok = copy.set_trim(t.start, t.end); !ok) return std::unexpected(core_error(ok.error()));
        auto mixer = encode::audio::Mixer::open(copy);
        if (!mixer) return std::unexpected(encode_error(mixer.error()));
        const std::int64_t frames = wav_frame(t.offset + (t.end - t.start)) - wav_frame(t.offset);
        if (auto ok = mixer->write_pcm(frames, *writer); !ok) return std::unexpected(encode_error(ok.error()));
    }
    if (auto ok = writer->finish(); !ok) return std::unexpected(encode_error(ok.error()));
    if (::fsync(fd.get()) != 0) return std::unexpected(errno_error());

    core::AudioTrack track;
    track.asset = std::string(name);
    track.name = found->name;
    track.at = Tick{0};
    track.offset = Tick{0};
    track.length = total;
    track.source_length = total;
    track.gain = 1.0f;
    track.on_sequence = false;
    track.muted = false;
    return track;
}

struct Joined {
    std::vector<Tick> marks;
    std::vector<core::Trim> motion;
    std::vector<core::InkStroke> ink;
    std::vector<core::ZoomKeyframe> zoom;
    std::vector<core::Scene> scenes;
};

// The take's own zoom keyframes resampled through its zoom plan at its kept boundaries.
std::vector<core::ZoomKeyframe> resampled_zoom(const Take& t, Tick len) {
    auto key = [&](Tick source, bool instant) {
        const core::timeline::Zoom z = t.project.zoom_at(source);
        return core::ZoomKeyframe{instant, source - t.start, z.scale, core::ZoomTarget::point({z.x, z.y})};
    };
    std::vector<core::ZoomKeyframe> keys{key(t.start, false)};
    const Tick last = t.end - Tick{1};
    for (const core::ZoomKeyframe& k : t.project.manifest.zoom)
        if (t.start < k.at && k.at < last) keys.push_back(key(k.at, k.instant));
    if (len > Tick{1}) keys.push_back(key(last, false));
    return keys;
}

std::expected<void, Error> join_take_events(const Take& t, std::size_t index, std::span<const std::size_t> live_zoom,
                                            const core::Manifest& joined_manifest, OutFile& telemetry, Joined& out) {
    const Tick len = t.end - t.start;
    const core::Manifest& m = t.project.manifest;
    const Tick shift = t.offset - t.start;

    for (Tick mark : *m.presenter.marks)
        if (t.start <= mark && mark < t.end) out.marks.push_back(mark - t.start + t.offset);
    for (const core::Trim& r : *m.presenter.motion) {
        const core::Trim kept{std::max(r.start, t.start), std::min(r.end, t.end)};
        if (kept.start < kept.end) out.motion.push_back({kept.start + shift, kept.end + shift});
    }
    for (const core::InkStroke& stroke : *m.ink)
        if (auto piece = stroke.clipped(t.start, t.end, t.offset)) out.ink.push_back(std::move(*piece));

    auto planner = core::timeline::ZoomActivity::with_settings(len, m.auto_zoom.value_or(kDefaultAutoZoom));
    if (!planner) return std::unexpected(core_error(planner.error()));

    // The pointer as the take begins.
    if (const auto cursor = t.project.recorded_cursor_at(t.start)) {
        if (t.offset > Tick{0}) {
            if (auto ok = telemetry.event({std::nullopt, std::nullopt, core::EventKind::leave, t.offset, cursor->position});
                !ok)
                return ok;
        }
        if (auto ok = telemetry.event({std::nullopt, std::nullopt, cursor->kind, t.offset, cursor->position}); !ok)
            return ok;
        planner->observe(Tick{0}, cursor->kind, cursor->position);
    } else {
        const core::Point centre{0.5, 0.5};
        if (auto ok = telemetry.event({std::nullopt, std::nullopt, core::EventKind::leave, t.offset, centre}); !ok)
            return ok;
        planner->observe(Tick{0}, core::EventKind::leave, centre);
    }

    // The take's telemetry, line by line.
    const fs::path source = t.folder / m.telemetry;
    std::FILE* in = std::fopen(source.c_str(), "rbe");
    if (!in) return std::unexpected(errno_error());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in_owner(in, &std::fclose);
    std::setvbuf(in, nullptr, _IOFBF, kStreamBuffer);
    char* line = nullptr;
    std::size_t capacity = 0;
    std::unique_ptr<char, void (*)(void*)> line_owner(nullptr, &std::free);
    std::size_t number = 0;
    for (;;) {
        errno = 0;
        const ssize_t n = ::getline(&line, &capacity, in);
        line_owner.release();
        line_owner.reset(line);
        if (n < 0) {
            if (std::ferror(in)) return std::unexpected(io_error(errno ? errno : EIO));
            break;
        }
        ++number;
        std::string_view text(line, static_cast<std::size_t>(n));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        auto event = core::parse_event(text);
        if (!event) return std::unexpected(Error(Error::System{event.error().to_string()}));
        if (event->at < t.start || event->at >= t.end) continue;
        event->at = event->at - t.start;
        planner->observe_event(*event);
        event->at = event->at + t.offset;
        if (auto ok = telemetry.event(*event); !ok) return ok;
    }

    std::vector<core::ZoomKeyframe> keys = planner->keyframes(joined_manifest.style.crop);
    if (std::find(live_zoom.begin(), live_zoom.end(), index) != live_zoom.end()) keys = resampled_zoom(t, len);
    if (keys.empty() || keys.front().at > Tick{0})
        keys.insert(keys.begin(), core::ZoomKeyframe{false, Tick{0}, 1.0, core::ZoomTarget::point({0.5, 0.5})});
    keys.back().at = std::min(keys.back().at, len - Tick{1});
    keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.at == b.at; }),
               keys.end());
    for (core::ZoomKeyframe k : keys) {
        const bool opening = k.at == Tick{0} && t.offset > Tick{0};
        k.at = k.at + t.offset;
        if (const Tick* click = k.target.as_click()) k.target = core::ZoomTarget::click(*click + t.offset);
        k.instant = k.instant || opening;
        out.zoom.push_back(k);
    }

    core::Scene scene;
    scene.bounds = scene.range = core::Trim{t.offset, t.offset + len};
    scene.transition = core::Transition::cut;
    scene.transition_ms = kTakeTransitionMs;
    scene.transition_sound = core::TransitionSound::silent;
    scene.hide_cursor = false;
    out.scenes.push_back(scene);
    return {};
}

// The joined folder must load, and its movies must open for the whole joined length.
std::expected<void, Error> check_joined(const fs::path& joined, Tick total) {
    using plenk::media::source::FileSource;
    auto loaded = Project::load_with_screen(joined.c_str());
    if (!loaded) return std::unexpected(core_error(loaded.error()));
    auto open_movie = [&](core::UniqueFd fd) -> std::expected<void, Error> {
        auto source = FileSource::adopt(fd.release());
        if (!source) return std::unexpected(Error(Error::System{source.error().to_string()}));
        auto reader = encode::video::VideoReader::open(std::make_unique<FileSource>(std::move(*source)), total);
        if (!reader) return std::unexpected(movie_error(reader.error()));
        return {};
    };
    if (auto ok = open_movie(std::move(loaded->screen)); !ok) return ok;
    if (const auto& camera = loaded->project.manifest.camera) {
        auto fd = loaded->project.open_asset(camera->asset);
        if (!fd) return std::unexpected(core_error(fd.error()));
        if (auto ok = open_movie(std::move(*fd)); !ok) return ok;
    }
    return {};
}

std::expected<void, Error> join(std::span<const fs::path> folders, std::span<const std::size_t> live_zoom,
                                const fs::path& takes_folder, const fs::path& destination,
                                const camera::JoinLimits& limits) {
    auto takes = load_takes(folders);
    if (!takes) return std::unexpected(takes.error());
    const Take& last = takes->back();
    const Tick total = last.offset + (last.end - last.start);

    const fs::path joined = takes_folder / "joined.orvoplenk";
    if (::mkdir(joined.c_str(), 0777) != 0) return std::unexpected(errno_error());
    core::Manifest manifest = takes->front().project.manifest;

    if (auto ok = join_movies(*takes, joined, limits); !ok) return ok;
    if (manifest.camera) {
        manifest.camera->recorded.reset();
        manifest.camera->edit.reset();
        manifest.camera->duration = total;
        manifest.camera->at = Tick{0};
    }

    manifest.audio.clear();
    for (std::string_view name : {kMicrophone, kSystem}) {
        auto track = join_audio(*takes, joined, name, total);
        if (!track) return std::unexpected(track.error());
        if (*track) manifest.audio.push_back(std::move(**track));
    }

    auto telemetry = OutFile::create(joined / manifest.telemetry);
    if (!telemetry) return std::unexpected(telemetry.error());
    Joined parts;
    for (std::size_t i = 0; i < takes->size(); ++i) {
        if (auto ok = join_take_events((*takes)[i], i, live_zoom, manifest, *telemetry, parts); !ok) return ok;
    }
    if (auto ok = telemetry->close(); !ok) return ok;

    std::optional<core::Shared<std::vector<core::Trim>>> speech;
    const bool has_microphone = std::any_of(manifest.audio.begin(), manifest.audio.end(),
                                            [](const core::AudioTrack& a) { return a.asset == kMicrophone; });
    if (manifest.camera && has_microphone) {
        core::UniqueFd fd(::open((joined / std::string(kMicrophone)).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) return std::unexpected(errno_error());
        core::FdInput input(std::move(fd));
        core::BufferedReader reader(input);
        auto found = core::timeline::speech_from_wav(reader);
        if (!found) return std::unexpected(core_error(found.error()));
        speech = core::Shared(std::move(*found));
    }

    manifest.presenter = core::PresenterCues{speech, {}, core::Shared(std::move(parts.motion)),
                                             core::Shared(std::move(parts.marks))};
    manifest.ink = core::Shared(std::move(parts.ink));
    manifest.scenes = std::move(parts.scenes);
    manifest.zoom = std::move(parts.zoom);
    manifest.duration = total;
    manifest.trim.reset();
    manifest.splits.clear();
    manifest.removed.clear();
    auto text = manifest.to_json(core::json::Layout::Pretty);
    if (!text) return std::unexpected(core_error(core::Error::manifest(text.error())));
    {
        core::UniqueFd fd(::open((joined / "project.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid()) return std::unexpected(errno_error());
        std::string_view rest = *text;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(errno_error());
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    if (auto ok = check_joined(joined, total); !ok) return ok;
    return publish_bundle(joined, destination);
}

}  // namespace

Tick grid_ceil(Tick t) {
    const std::int64_t q = floor_div(t.value, kGridTicks);
    const std::int64_t down = q * kGridTicks;
    return Tick{down == t.value ? down : down + kGridTicks};
}

Tick grid_floor(Tick t) { return Tick{floor_div(t.value, kGridTicks) * kGridTicks}; }

std::int64_t grid_units(Tick t) { return divide_rounded(t.value, kGridTicks); }

std::int64_t wav_frame(Tick t) { return divide_rounded(t.value, Tick::TICKS_PER_SECOND / kJoinedRate); }

std::expected<void, Error> publish(std::span<const fs::path> takes, std::span<const std::size_t> live_zoom_takes,
                                   const fs::path& takes_folder, const fs::path& destination,
                                   const camera::JoinLimits& join_limits) {
    if (takes.empty()) return std::unexpected(Error(Fault::NoCompletedTakes));
    if (takes.size() == 1) return publish_bundle(takes.front(), destination);
    return join(takes, live_zoom_takes, takes_folder, destination, join_limits);
}

}  // namespace orvo::capture::takes
