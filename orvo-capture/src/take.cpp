#include "orvo_capture/take.hpp"

#include "texts.hpp"

#include "orvo_capture/authorize.hpp"
#include "orvo_capture/sound_server.hpp"
#include "orvo_capture/camera.hpp"
#include "orvo_capture/capture_backend.hpp"
#include "orvo_capture/capture_audio.hpp"
#include "orvo_capture/catalog.hpp"
#include "orvo_capture/click_response.hpp"
#include "orvo_capture/focus.hpp"
#include "orvo_capture/ink_session.hpp"
#include "orvo_capture/interrupted.hpp"
#include "orvo_capture/pointer_tap.hpp"
#include "orvo_capture/recording_grants.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/timeline/presenter_ranges.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/run_loop.hpp"
#include "orvo_platform/screen_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace orvo::capture {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kValidating = "validating recorded bundle";
constexpr std::string_view kCreatingOutput = "creating H.264 recording output";
constexpr std::int64_t kTakeNanosPerSecond = 1'000'000'000;
constexpr std::string_view kWebcamMovie = "webcam.mp4";
constexpr std::string_view kMicrophoneWav = "microphone.wav";

template <class T>
std::unexpected<Error> fail(T value) {
    return std::unexpected(Error(std::move(value)));
}

// The staging folder, removed with its contents unless it was published.
class Staging {
public:
    // Locked while this take lives, with the record of its destination written first.
    static std::expected<Staging, Error> create(const fs::path& take_folder, core::CaptureQuality quality,
                                                core::InkDisappearance ink) {
        std::error_code ec;
        const fs::path parent = take_folder.has_parent_path() ? take_folder.parent_path() : fs::path(".");
        const fs::path folder = fs::canonical(parent, ec);
        if (ec) return std::unexpected(io_error(ec).on_path("opening folder", parent));
        std::string pattern = (folder / kStagingPrefix).string() + "XXXXXX";
        // Named as the user gave it: the hidden folder was never made.
        if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(io_error(errno).on_path("writing into folder", parent));
        Staging staging{fs::path(pattern)};
        auto lock = interrupted::StagingLock::hold(staging.path_, folder / take_folder.filename(), quality_name(quality),
                                                   ink == core::InkDisappearance::instant ? "instant" : "fade");
        if (!lock) return std::unexpected(std::move(lock.error()));
        staging.lock_.emplace(std::move(*lock));
        return staging;
    }
    Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Left in place for a recovery: the folder is no longer removed.
    fs::path leave() { return std::exchange(path_, {}); }
    // What only a recovery needs goes before the project is written.
    std::expected<void, Error> remove_journal() const { return lock_->remove_journal(); }

private:
    explicit Staging(fs::path path) : path_(std::move(path)) {}
    static std::string_view quality_name(core::CaptureQuality q) {
        switch (q) {
            case core::CaptureQuality::retina60: return "retina60";
            case core::CaptureQuality::retina: return "retina";
            case core::CaptureQuality::standard: break;
        }
        return "standard";
    }
    fs::path path_;
    std::optional<interrupted::StagingLock> lock_;
};

bool drawing_keys_differ(const gesture_keys::GestureKeys& k) {
    return k.draw != k.marker && k.draw != k.arrow && k.marker != k.arrow;
}

// The stream's source for a resolved target: a window on its own, or the
// captured area of the root without the windows the filter leaves out.
std::expected<platform::ScreenStreamConfig, Error> stream_config(const ResolvedTarget& target) {
    platform::ScreenStreamConfig config;
    const ContentFilter& f = target.filter;
    if (f.kind == ContentFilter::Kind::window) {
        config.source = platform::ScreenStreamConfig::Window{f.window};
        return config;
    }
    auto excluded = excluded_top_levels(f);
    if (!excluded) return std::unexpected(std::move(excluded.error()));
    const auto [x, y] = f.origin.to_root(target.frame.x, target.frame.y);
    const platform::x11::Area area{x, y, static_cast<std::uint32_t>(std::lround(target.frame.width)),
                                   static_cast<std::uint32_t>(std::lround(target.frame.height))};
    config.source = platform::ScreenStreamConfig::Display{area, std::move(*excluded)};
    return config;
}

// The camera recorder as a helper of the take: told the take's start and end.
class CameraCompanion final : public TakeCompanion {
public:
    explicit CameraCompanion(camera::Camera& camera) : camera_(&camera) {}
    std::expected<void, Error> begin(std::int64_t start_ns, std::optional<std::int64_t> deadline_ns) override {
        return camera_->begin(start_ns, deadline_ns);
    }
    std::expected<void, Error> end(std::int64_t end_ns) override { return camera_->stop(end_ns); }

private:
    camera::Camera* camera_;
};

// What the screen stream and the movie had kept of the stream's frames when the take started and
// when it ended.
class FramesCount final : public TakeCompanion {
public:
    FramesCount(const platform::ScreenStream& stream, const RecordingOutput& movie) : stream_(&stream), movie_(&movie) {}
    std::expected<void, Error> begin(std::int64_t, std::optional<std::int64_t>) override {
        at_start_ = now();
        return {};
    }
    std::expected<void, Error> end(std::int64_t) override {
        at_end_ = now();
        return {};
    }
    // Those of the take from its start to its end; of the whole stream until now when it never started.
    FramesKept of_the_take() const {
        if (!at_start_) return now();
        return frames_kept_since(*at_start_, at_end_.value_or(now()));
    }

private:
    FramesKept now() const { return frames_kept(stream_->counters(), movie_->counts()); }
    const platform::ScreenStream* stream_;
    const RecordingOutput* movie_;
    std::optional<FramesKept> at_start_, at_end_;
};

// Speech in the microphone recording, in its own time.
std::expected<std::vector<core::Trim>, Error> microphone_speech(const fs::path& wav) {
    const int fd = ::open(wav.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error(errno));
    core::FdInput input{core::UniqueFd(fd)};
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    auto speech = core::timeline::speech_from_wav(reader);
    if (!speech) return std::unexpected(Error(std::move(speech.error())));
    return std::move(*speech);
}

// The camera movie of a helper that died during the take, up to where it died: finished from
// the index its writer kept, as a recovery finishes it. None when the helper finished its movie
// itself (it failed for another reason) or the movie cannot be read.
std::optional<core::CameraTrack> camera_cut_short(const fs::path& movie, std::int64_t first_screen_host_ns) {
    fs::path index = movie;
    index += interrupted::kIndexSuffix;
    std::error_code ec;
    if (!fs::exists(index, ec)) return std::nullopt;
    const auto first_frame = interrupted::read_start(movie);
    if (!first_frame || !interrupted::finish_movie(movie)) return std::nullopt;
    auto length = movie_duration(movie);
    if (!length || *length <= Tick::zero()) return std::nullopt;
    return core::CameraTrack{std::nullopt, movie.filename().string(), *length, take_tick(*first_frame, first_screen_host_ns),
                             std::nullopt};
}

}  // namespace

Tick take_tick(std::int64_t host_ns, std::int64_t first_screen_host_ns) {
    std::int64_t rel = 0;
    if (__builtin_sub_overflow(host_ns, first_screen_host_ns, &rel))
        rel = host_ns > first_screen_host_ns ? INT64_MAX : INT64_MIN;
    return Tick::from_units(rel, kTakeNanosPerSecond);
}

std::expected<KeptInterval, Error> kept_interval(const TakeInterval& pumped, std::int64_t first_screen_host_ns,
                                                 Tick screen_duration, Tick frame,
                                                 const std::optional<core::CameraTrack>& camera,
                                                 std::span<const core::AudioTrack> audio) {
    Tick start = take_tick(pumped.start_ns, first_screen_host_ns).clamp(Tick{0}, screen_duration);
    Tick end = take_tick(pumped.end_ns, first_screen_host_ns).clamp(Tick{0}, screen_duration);
    // Where the media that bound the interval begin and end.
    Tick media_start = Tick::zero(), media_end = screen_duration;
    if (camera) {
        media_start = media_start.max(camera->at);
        media_end = media_end.min(camera->at + camera->duration);
    }
    for (const core::AudioTrack& track : audio) {
        if (!track.is_microphone()) continue;
        media_start = media_start.max(track.at);
        media_end = media_end.min(track.at + track.length);
    }
    start = start.max(media_start);
    end = end.min(media_end);
    // A start between two frames would have a render show every picture later than the take
    // does, while the sound keeps its place. The interval moves back to the frame before, or,
    // where the media begin after that, on to the next; its length stays while they last.
    if (frame > Tick::zero()) {
        if (const std::int64_t past = start.value % frame.value; past != 0) {
            if (const Tick back{past}; start - back >= media_start) {
                start -= back;
                end -= back;
            } else {
                const Tick on{frame.value - past};
                start += on;
                end = (end + on).min(media_end);
            }
        }
    }
    if (end <= start) return std::unexpected(Error(texts::no_common_interval));
    return KeptInterval{start, end};
}

std::expected<Recording, Error> record_with_preview(const fs::path& take_folder, std::optional<TimeLeft> time_left,
                                                    const CaptureTarget& target, const Devices& options,
                                                    const std::atomic<bool>& cancel,
                                                    std::shared_ptr<session::Control> control,
                                                    self_view::PreviewFeed* self_view,
                                                    std::optional<live_zoom::LiveZoom> live_zoom) {
    return record_with_limits(take_folder, time_left, target, options, cancel, std::move(control), self_view,
                              std::move(live_zoom), TakeLimits{});
}

std::expected<Recording, Error> record_with_limits(const fs::path& take_folder, std::optional<TimeLeft> time_left,
                                                   const CaptureTarget& target, const Devices& options,
                                                   const std::atomic<bool>& cancel,
                                                   std::shared_ptr<session::Control> control,
                                                   self_view::PreviewFeed* self_view,
                                                   std::optional<live_zoom::LiveZoom> live_zoom,
                                                   const TakeLimits& limits) {
    // Checks, before anything is made.
    if (take_folder.extension() != ".orvoplenk") return fail(Fault::ExpectedBundle);
    struct stat st {};
    if (::lstat(take_folder.c_str(), &st) == 0) return std::unexpected(Error(Fault::OutputExists).about(take_folder.string()));
    if (errno != ENOENT) return std::unexpected(io_error(errno).on_path("reading", take_folder));
    if (time_left && time_left->is_zero()) return fail(Fault::DurationNotPositive);
    // The recording output is this program's own, so it is always there.
    if (auto valid = options.auto_zoom.validate(); !valid) return fail(std::move(valid.error()));
    // On Wayland the desktop's dialog is the screen-recording permission: it comes at the start.
    const auto capture_backend = backend::current();
    if (!capture_backend) return std::unexpected(std::move(capture_backend.error()));
    const bool portal = *capture_backend == backend::Backend::portal;
    if (!portal && !has_screen_access()) return std::unexpected(backend::no_screen_error());
    if (auto granted = camera::authorize(options.microphone, options.camera, cancel); !granted) return std::unexpected(std::move(granted.error()));

    // Preparation.
    auto staging = Staging::create(take_folder, options.quality, options.ink_disappearance);
    if (!staging) return std::unexpected(std::move(staging.error()));
    const fs::path& folder = staging->path();
    const fs::path screen_path = folder / "screen.mp4";

    Exclusions exclusions = Exclusions{}.hiding_own_windows(options.hide_controls);
    if (live_zoom) exclusions = exclusions.with_zoom_panel(live_zoom->panel_window());
    std::shared_ptr<const platform::portal::CastSession> cast;
    if (portal) {
        auto started = backend::start_cast(target, cancel);
        if (!started) return std::unexpected(std::move(started.error()));
        cast = std::move(*started);
    }
    auto resolved = portal ? backend::resolve_on_cast(target, cast) : for_recording(target, exclusions);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The front end keeps its own windows off the monitor the desktop records.
    if (control) {
        std::lock_guard lock(control->mutex);
        control->clock.monitor = portal ? backend::monitor_place(*cast) : std::nullopt;
    }
    if (!drawing_keys_differ(options.gesture_keys)) return fail(Fault::ConflictingModifiers);
    const std::optional<std::uint32_t> window =
        resolved->source.kind == CapturedSource::Kind::window ? std::optional(resolved->source.id) : std::nullopt;

    // The drawing overlay follows a captured window, which is recorded on its
    // own; over a display or region it is left out of the captured screen.
    std::optional<ink::InkSession> ink_session;
    const std::optional<Text> ink_unavailable = options.live_ink ? ink::live_ink_unavailable() : std::nullopt;
    if (options.live_ink && !ink_unavailable) {
        auto opened = ink::InkSession::open(folder, resolved->frame, window, options.ink_disappearance, options.gesture_keys);
        if (!opened) return std::unexpected(std::move(opened.error()));
        ink_session.emplace(std::move(*opened));
        if (!window && !portal) {
            resolved = for_recording(target, exclusions.with_overlay(ink_session->overlay()));
            if (!resolved) return std::unexpected(std::move(resolved.error()));
        }
    }

    const auto [width, height] = capture_pixel_size(resolved->frame.width, resolved->frame.height,
                                                    resolved->filter.point_pixel_scale, options.quality);
    if (width == 0 || height == 0) return fail(Fault::EmptyCaptureTarget);
    // With input monitoring the pointer is drawn later from the telemetry; so it is with a
    // portal that gives the pointer as metadata.
    const bool may_read_input = permissions::recording_grants().input_monitoring;
    const bool input_monitoring = !portal && may_read_input;
    const bool pointer_metadata = portal && cast->cursor_mode() == platform::portal::CursorMode::metadata;
    const bool shows_pointer = !input_monitoring && !pointer_metadata;
    // Clicks come with the pointer recorded apart: the X11 tap's, or the input devices' with the stream's cursor.
    const bool tapped_clicks = may_read_input && !shows_pointer;

    // Stream configuration.
    auto config = portal ? std::expected<platform::ScreenStreamConfig, Error>(platform::ScreenStreamConfig{})
                         : stream_config(*resolved);
    if (!config) return std::unexpected(std::move(config.error()));
    if (portal) {
        config->source = platform::ScreenStreamConfig::Portal{cast};
        if (resolved->region)
            config->source_rect = platform::x11::Area{
                static_cast<std::int32_t>(resolved->region->x), static_cast<std::int32_t>(resolved->region->y),
                static_cast<std::uint32_t>(resolved->region->width), static_cast<std::uint32_t>(resolved->region->height)};
    }
    config->width = width;
    config->height = height;
    config->frame_rate = core::frames_per_second(options.quality);
    config->shows_cursor = shows_pointer;
    if (options.microphone && options.microphone_id) {
        auto inputs = platform::list_audio_inputs();
        if (!inputs) return std::unexpected(sound_server_error(inputs.error()));
        const bool present = std::any_of(inputs->begin(), inputs->end(),
                                         [&](const platform::AudioInputDevice& d) { return d.id == *options.microphone_id; });
        if (!present) return fail(texts::microphone_disconnected);
        config->audio.microphone_id = options.microphone_id;
    }

    // Shared state.
    auto geometry = std::make_shared<pointer::Geometry>(
        pointer::Rect{resolved->frame.x, resolved->frame.y, resolved->frame.width, resolved->frame.height},
        live_zoom ? std::optional(live_zoom->panel_window()) : std::nullopt,
        live_zoom ? live_zoom->second_window() : std::nullopt);
    auto [notice_sender, notices] = make_channel<Notice>();

    // Side recorders.
    std::vector<std::shared_ptr<audio::CaptureAudio>> writers;
    std::shared_ptr<audio::CaptureAudio> microphone;
    std::shared_ptr<audio::CaptureAudio> system_sound;
    if (options.system_audio) {
        system_sound = audio::CaptureAudio::attach(config->audio, folder, false, notice_sender, limits.audio);
        writers.push_back(system_sound);
    }
    if (options.microphone) {
        microphone = audio::CaptureAudio::attach(config->audio, folder, true, notice_sender, limits.audio);
        writers.push_back(microphone);
    }
    auto sampler = std::make_shared<pointer::Guarded<std::optional<click_response::FrameSampler>>>();
    if (tapped_clicks)
        if (auto started = click_response::FrameSampler::start()) sampler->value.emplace(std::move(*started));
    const bool zoom_attached = live_zoom && resolved->zoom_panel_excluded;
    if (zoom_attached) live_zoom->attach(geometry);

    ScreenHandlerSetup setup;
    setup.window = window;
    setup.origin = resolved->filter.origin;
    setup.geometry = geometry;
    setup.width = width;
    setup.height = height;
    setup.shows_pointer = shows_pointer;
    setup.camera = options.camera;
    setup.quality = options.quality;
    if (zoom_attached) setup.live_zoom = [zoom = *live_zoom](const platform::ScreenFrame& frame) mutable { zoom.offer(frame); };
    setup.click_response = [sampler](Tick at, const platform::ScreenFrame& frame) {
        std::lock_guard lock(sampler->mutex);
        if (sampler->value) sampler->value->offer(at, frame);
    };
    const ScreenHandler handler(std::move(setup));

    RecordingSettings movie_settings;
    movie_settings.file = screen_path;
    movie_settings.width = width;
    movie_settings.height = height;
    movie_settings.frame_rate = config->frame_rate;
    movie_settings.recoverable = true;
    config->pool_size = frames_held(movie_settings) + platform::kFramesInStream;
    auto output = RecordingOutput::start(movie_settings, notice_sender);
    if (!output) return std::unexpected(Error(Error::System{output.error().chain()}).with_context(kCreatingOutput));
    RecordingOutput& movie = **output;

    backend::PointerSamples pointer_samples;
    // The recorded window closed, or was minimised or unmapped: the take ends there and is kept,
    // with a note.
    std::atomic<bool> window_closed = false;
    auto stream = platform::ScreenStream::create(
        std::move(*config),
        [&movie, &handler, &pointer_samples, &window_closed](const platform::ScreenFrame& frame) {
            if (frame.status == platform::FrameStatus::stopped || frame.status == platform::FrameStatus::suspended)
                window_closed.store(true);
            movie.push(frame);
            handler(frame);
            pointer_samples.offer(frame);
        },
        [sender = notice_sender](const std::string& text) { sender.send(Notice::failed(text)); });
    if (!stream) return fail(Error::System{std::move(stream.error())});
    std::optional<camera::Camera> webcam;
    if (options.camera) {
        auto started = camera::Camera::start(folder / kWebcamMovie, options.camera_id, cancel, self_view);
        if (!started) return std::unexpected(std::move(started.error()));
        webcam.emplace(std::move(*started));
    }
    std::optional<CameraCompanion> camera_companion;
    if (webcam) camera_companion.emplace(*webcam);

    // Typing zoom: a helper that cannot start leaves the take without it, and a note.
    std::vector<std::string> notes;
    std::optional<focus::Focus> typing_focus;
    std::optional<std::string> focus_start_note;
    if (options.typing_zoom) {
        auto started = focus::Focus::start(window, options.hide_controls, folder / interrupted::kTypingJournal,
                                           folder / interrupted::kTypingAtPointerJournal);
        if (started) typing_focus.emplace(std::move(*started));
        else focus_start_note = started.error().to_string();
    }

    // Running.
    std::vector<TakeCompanion*> companions;
    FramesCount frames_count(*stream, movie);
    companions.push_back(&frames_count);
    // Companions end in reverse order: the drawing overlay's input closes before the camera stops.
    if (camera_companion) companions.push_back(&*camera_companion);
    std::optional<ink::InkCompanion> ink_companion;
    if (ink_session) companions.push_back(&ink_companion.emplace(*ink_session));
    TakeBodyParts parts;
    parts.stream = &*stream;
    parts.output = &movie;
    parts.stream_hides_pointer = !shows_pointer;
    parts.pump.time_left = time_left;
    parts.pump.cancel = &cancel;
    parts.pump.source_ended = &window_closed;
    parts.pump.notices = &notices;
    parts.pump.geometry = geometry.get();
    parts.pump.clock = SyncClock{&platform::host_time_ns, true};
    parts.pump.microphone = microphone;
    parts.pump.system_sound = system_sound;
    parts.pump.companions = companions;
    parts.pump.control = control.get();
    parts.pump.turn = [](std::chrono::nanoseconds slice) { platform::RunLoop::current().run_for(slice); };

    pointer::TapSetup tap;
    tap.target_window = window;
    tap.ink_active = ink_session.has_value();
    tap.ink_window = ink_session ? ink_session->window() : 0;
    tap.focus = typing_focus ? &*typing_focus : nullptr;
    // The events as they come, for a recovery; the project's telemetry is written anew at the end.
    const fs::path journal_path = folder / "telemetry.jsonl";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> journal(std::fopen(journal_path.c_str(), "we"), &std::fclose);
    if (!journal) return std::unexpected(io_error(errno).on_path("creating", journal_path));
    tap.journal = journal.get();
    // On Wayland the pointer's place is the stream's cursor metadata; clicks, wheel and keys come
    // from the input devices where this user may read them, and without them the moves alone.
    // A desktop that gives no cursor metadata draws the pointer into the picture: no tap, and its note.
    pointer::Untapped stream_pointer;
    if (portal)
        stream_pointer = [&]() -> std::expected<pointer::PointerOutcome, Error> {
            if (auto ran = run_take_body(pointer_metadata, parts); !ran) return std::unexpected(std::move(ran.error()));
            return backend::telemetry_from_stream(pointer_samples.take(), !pointer_metadata, *geometry, tap, options);
        };
    auto pointer_run =
        portal && !pointer_metadata
            ? stream_pointer()
            : pointer::with_pointer(shows_pointer, *geometry, tap, options,
                                    [&parts](bool inside_tap) { return run_take_body(inside_tap, parts); }, nullptr,
                                    stream_pointer);
    journal.reset();
    if (!pointer_run) {
        // A file that could not be written ends the take there; what was written stands, and the
        // next record into this place recovers it, once there is room.
        Error& failure = pointer_run.error();
        if (std::find(failure.context.begin(), failure.context.end(), kWritingMedia) == failure.context.end())
            return std::unexpected(std::move(failure));
        Error kept = Error(texts::take_kept_for_recovery).about(staging->leave().string());
        kept.causes.push_back(failure.to_string());
        return std::unexpected(std::move(kept));
    }
    std::vector<core::Event> events = std::move(pointer_run->events);
    if (pointer_run->notice) notes.emplace_back(pointer_run->notice->get());
    if (ink_unavailable) notes.emplace_back(ink_unavailable->get());
    if (focus_start_note) notes.push_back(std::move(*focus_start_note));
    if (window_closed.load()) notes.push_back(Error(Fault::WindowNotVisible).to_string());
    const platform::ScreenStreamCounters stream_counters = stream->counters();
    if (auto note = frames_kept_note(frames_count.of_the_take())) notes.push_back(std::move(*note));

    // Finishing.
    const auto first_host = geometry->first_screen_host_time.get();
    if (!first_host) return fail(Fault::MissingScreenHostTime);
    std::optional<core::CameraTrack> camera_track;
    // A camera helper that died ends only the camera's track, which then bounds nothing.
    bool camera_cut = false;
    if (webcam) {
        auto first_frame = webcam->finish();
        if (first_frame) {
            auto camera_duration = movie_duration(folder / kWebcamMovie);
            if (!camera_duration) return std::unexpected(std::move(camera_duration.error()));
            camera_track = core::CameraTrack{std::nullopt, std::string(kWebcamMovie), *camera_duration,
                                             take_tick(*first_frame, *first_host), std::nullopt};
        } else {
            camera_track = camera_cut_short(folder / kWebcamMovie, *first_host);
            if (!camera_track) return std::unexpected(std::move(first_frame.error()));
            camera_cut = true;
        }
    }
    auto screen_duration = movie_duration(screen_path);
    if (!screen_duration) return std::unexpected(std::move(screen_duration.error()));
    const Tick duration = *screen_duration;
    if (typing_focus) {
        auto typed = typing_focus->finish();
        if (typed) {
            auto at_pointer = focus::typing_at_pointer(events, typing_focus->typed_at_pointer());
            if (!typing_focus->typed_at_pointer().empty()) notes.emplace_back(texts::typing_at_pointer.get());
            events.insert(events.end(), typed->begin(), typed->end());
            events.insert(events.end(), at_pointer.begin(), at_pointer.end());
        } else {
            notes.push_back(typed.error().to_string());
        }
        if (typing_focus->cut_short()) notes.emplace_back(texts::typing_zoom_stopped_unexpectedly.get());
    }
    std::stable_sort(events.begin(), events.end(), [](const core::Event& a, const core::Event& b) { return a.at < b.at; });
    std::erase_if(events, [&](const core::Event& e) { return e.at > duration; });
    {
        std::optional<click_response::FrameSampler> taken;
        {
            std::lock_guard lock(sampler->mutex);
            if (sampler->value) taken.emplace(std::move(*sampler->value));
            sampler->value.reset();
        }
        if (taken) click_response::FrameSampler::finish(std::move(*taken), events, duration);
    }
    const auto clicks = static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const core::Event& e) { return e.kind == core::EventKind::click; }));

    std::vector<core::AudioTrack> audio_tracks;
    bool size_limit = false;
    for (const auto& writer : writers) {
        const auto first_screen = geometry->first_screen_time.get();
        if (!first_screen) return fail(Fault::NoFirstVideoFrame);
        auto track = writer->finish(*first_screen, duration);
        if (!track) return std::unexpected(std::move(track.error()));
        if (*track) audio_tracks.push_back(std::move(**track));
        else notes.emplace_back(texts::no_audio_samples.get());
        size_limit = size_limit || writer->reached_size_limit();
    }
    if (size_limit) notes.emplace_back(audio::size_limit_note.get());
    if (camera_cut) notes.emplace_back(texts::camera_stopped_unexpectedly.get());
    // A sound server that went away ends the sound there, which then bounds nothing.
    const bool sound_cut = !writers.empty() && stream->sound_server_lost();
    if (sound_cut) notes.push_back(sound_server_stopped_note());

    if (!parts.interval) return fail(Fault::MissingInterval);
    auto kept = kept_interval(*parts.interval, *first_host, duration, frame_length(options.quality),
                              camera_cut ? std::nullopt : camera_track,
                              sound_cut ? std::span<const core::AudioTrack>{} : std::span<const core::AudioTrack>(audio_tracks));
    if (!kept) return std::unexpected(std::move(kept.error()));
    const auto [start, end] = *kept;

    TakeContents take;
    if (ink_session) {
        auto finished = ink::InkSession::finish(std::move(*ink_session), *first_host, duration);
        ink_session.reset();
        if (finished) {
            take.strokes = std::move(finished->strokes);
            if (finished->notice) notes.emplace_back(finished->notice->get());
        } else {
            notes.push_back(fmt::format(fmt::runtime(texts::ink_not_saved.get()), finished.error().chain()));
        }
    }
    take.screen_duration = duration;
    take.start = start;
    take.end = end;
    {
        std::vector<core::Trim> motion;
        std::lock_guard lock(geometry->motion.mutex);
        for (const pointer::ActivitySpan& span : geometry->motion.value) {
            if (span.start >= duration) continue;
            motion.push_back({span.start, span.end});
        }
        if (!motion.empty()) motion.back().end = motion.back().end.min(duration);
        take.presenter.motion = std::move(motion);
    }
    {
        std::vector<Tick> marks;
        std::lock_guard lock(geometry->marks.mutex);
        for (Tick mark : geometry->marks.value)
            if (mark < duration) marks.push_back(mark);
        take.presenter.marks = std::move(marks);
    }
    const bool has_microphone_track = std::any_of(audio_tracks.begin(), audio_tracks.end(),
                                                  [](const core::AudioTrack& t) { return t.is_microphone(); });
    if (camera_track && has_microphone_track) {
        auto speech = microphone_speech(folder / kMicrophoneWav);
        if (!speech) return std::unexpected(std::move(speech.error()));
        take.presenter.speech = core::Shared(std::move(*speech));
    }
    if (zoom_attached) take.shots = live_zoom->finish();
    take.camera = std::move(camera_track);
    take.audio = std::move(audio_tracks);
    take.events = std::move(events);

    // Saving and publishing.
    if (auto removed = staging->remove_journal(); !removed) return std::unexpected(std::move(removed.error()));
    if (auto saved = save_project(folder, take, options); !saved) return std::unexpected(std::move(saved.error()));
    if (auto loaded = core::timeline::Project::load(folder.c_str()); !loaded)
        return std::unexpected(Error(std::move(loaded.error())).with_context(kValidating));
    if (auto published = publish_bundle(folder, take_folder); !published) return std::unexpected(std::move(published.error()));

    Recording recording;
    recording.notes = std::move(notes);
    recording.duration = end - start;
    recording.events = take.events.size();
    recording.clicks = clicks;
    recording.live_zoom = !take.shots.empty();
    recording.stream = stream_counters;
    recording.movie = movie.counts();
    return recording;
}

}  // namespace orvo::capture
