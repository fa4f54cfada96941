#include "orvo_capture/save.hpp"

#include "orvo_core/atomic_file.hpp"

#include "orvo_capture/capture_backend.hpp"
#include "orvo_capture/recording_grants.hpp"
#include "movie_files.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/video_reader.hpp"
#include "plenk_media/byte_source.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::capture {
namespace {

constexpr std::string_view kPublishing = "publishing captured project";
constexpr std::size_t kTelemetryBuffer = 8192;

std::unexpected<Error> fail_errno(int code) { return std::unexpected(io_error(code)); }

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::expected<void, Error> write_telemetry(const std::filesystem::path& path, std::span<const core::Event> events) {
    core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail_errno(errno);
    std::unique_ptr<std::FILE, CloseFile> file(::fdopen(fd.get(), "w"));
    if (!file) return fail_errno(errno);
    fd.release();
    std::setvbuf(file.get(), nullptr, _IOFBF, kTelemetryBuffer);
    for (const core::Event& event : events) {
        if (auto written = core::write_event(file.get(), event); !written) return std::unexpected(io_error(written.error()));
        if (std::fputc('\n', file.get()) == EOF) return fail_errno(errno);
    }
    if (std::fflush(file.get()) != 0) return fail_errno(errno);
    if (std::fclose(file.release()) != 0) return fail_errno(errno);
    return {};
}

std::expected<void, Error> write_whole(const std::filesystem::path& path, std::string_view data) {
    core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail_errno(errno);
    while (!data.empty()) {
        const ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd.release()) != 0) return fail_errno(errno);
    return {};
}

// Syncs every regular file under the folder open at dir_fd, then the folder.
int sync_tree(int dir_fd) {
    const int listing = ::dup(dir_fd);
    if (listing < 0) return errno;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        const int e = errno;
        ::close(listing);
        return e;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, &::closedir);
    ::rewinddir(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) return errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        core::UniqueFd fd(::openat(dir_fd, entry->d_name,
                                   O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0)));
        if (!fd.valid()) return errno;
        const int e = S_ISDIR(st.st_mode) ? sync_tree(fd.get()) : (::fsync(fd.get()) == 0 ? 0 : errno);
        if (e != 0) return e;
    }
    return ::fsync(dir_fd) == 0 ? 0 : errno;
}

bool has_zero_byte(const std::filesystem::path& p) { return p.native().find('\0') != std::string::npos; }

}  // namespace

TakeContents whole_movie(Tick duration, std::vector<core::AudioTrack> audio) {
    TakeContents take;
    take.screen_duration = duration;
    take.start = Tick{0};
    take.end = duration;
    take.audio = std::move(audio);
    return take;
}

Devices whole_movie_options() {
    Devices options;
    options.click_ripples = false;
    options.typing_zoom = false;
    return options;
}

core::Manifest take_manifest(const TakeContents& take, std::vector<core::ZoomKeyframe> zoom, const Devices& options) {
    core::Manifest m;
    m.schema_version = core::kSchemaVersion;
    m.duration = take.screen_duration;
    if (!(take.start == Tick{0} && take.end == take.screen_duration)) m.trim = core::Trim{take.start, take.end};
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    m.audio = take.audio;
    m.camera = take.camera;
    m.zoom = std::move(zoom);
    m.auto_zoom = options.auto_zoom;
    m.presenter = take.presenter;
    m.ink = take.strokes;
    m.sound_effects.clicks = core::EffectTrack{options.click_sounds, 70};
    m.sound_effects.transitions = core::EffectTrack{false, 70};
    m.render_fps = core::json::NonZeroU8{static_cast<std::uint8_t>(options.quality == core::CaptureQuality::retina60 ? 60 : 30)};

    core::Style& s = m.style;
    s.wallpaper.reset();
    s.crop = core::Crop{};
    s.corner_radius_px = 24;
    s.cursor = core::CursorStyle{};
    s.cursor.size_percent = 100;
    s.screen_percent = 90;
    s.background_rgb = core::Rgb{21, 30, 43};
    s.backdrop = core::Backdrop::aurora;
    s.aspect = core::AspectRatio::original;
    s.hide_screen = s.hide_ink = s.disable_zoom = s.show_clicks = false;
    s.click_ripples = options.click_ripples;
    s.overlay.position = core::Point{1.0, 1.0};
    s.overlay.size = 0.26;
    s.overlay.background = take.camera ? options.camera_background : core::CameraBackground::original();
    s.overlay.presenter_mode = options.presenter_mode;
    s.overlay.visible = true;
    s.overlay.circle = true;
    return m;
}

std::expected<void, Error> save_project(const std::filesystem::path& folder, const TakeContents& take,
                                        const Devices& options) {
    if (auto written = write_telemetry(folder / "telemetry.jsonl", take.events); !written) return written;
    auto zoom = live_zoom::keyframes(take.events, options.auto_zoom, take.screen_duration, take.shots);
    if (!zoom) return std::unexpected(Error(std::move(zoom.error())));
    const core::Manifest manifest = take_manifest(take, std::move(*zoom), options);
    auto text = manifest.to_json(core::json::Layout::Pretty);
    if (!text) return std::unexpected(Error(core::Error::manifest(std::move(text.error()))));
    return write_whole(folder / "project.json", *text);
}

std::expected<void, Error> publish_bundle(const std::filesystem::path& staged, const std::filesystem::path& destination) {
    auto fail = [](int code) { return std::unexpected(io_error(code).with_context(kPublishing)); };
    if (has_zero_byte(staged) || has_zero_byte(destination)) return fail(EINVAL);

    // Everything written into the folder reaches the disk before the folder
    // gets its name, so a published project never holds torn files.
    {
        core::UniqueFd dir(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return fail(errno);
        // Built in private, published as any folder the user makes: with the umask's mode.
        const auto mode = core::new_folder_mode(staged.c_str());
        if (!mode) return fail(mode.error().value());
        if (::fchmod(dir.get(), *mode) != 0) return fail(errno);
        if (const int e = sync_tree(dir.get()); e != 0) return fail(e);
    }
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) return fail(errno);

    const std::filesystem::path parent = destination.has_parent_path() ? destination.parent_path() : ".";
    core::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid() || ::fsync(parent_fd.get()) != 0) return fail(errno);
    return {};
}

std::expected<Tick, Error> movie_duration(const std::filesystem::path& path) {
    auto file = plenk::media::source::FileReader::open(path);
    if (!file) return std::unexpected(source_error(file.error()));
    auto duration = encode::video::media_duration(std::move(*file));
    if (!duration) return std::unexpected(Error(Error::System{duration.error().message()}));
    return *duration;
}

// On Wayland the desktop's dialog grants the screen at each start, so it may always be asked for.
bool has_screen_access() { return backend::on_portal() || permissions::recording_grants().screen_recording; }

}  // namespace orvo::capture
