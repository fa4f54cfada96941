#include "orvo_capture/append.hpp"

#include "movie_files.hpp"
#include "orvo_core/bundle.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/video_reader.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace orvo::capture::append {
namespace {

namespace fs = std::filesystem;
using core::timeline::Project;

constexpr std::size_t kMaxAudioTracks = 16;

std::unexpected<Error> fail(Fault fault) { return std::unexpected(Error(fault)); }
std::unexpected<Error> fail_core(core::Error e) { return std::unexpected(Error(std::move(e))); }
std::unexpected<Error> fail_text(std::string text) { return std::unexpected(Error(Error::System{std::move(text)})); }

// Rounded half away from zero and saturated to the unsigned 32-bit range; at least 1.
std::uint32_t fitted_length(double length) {
    const double r = std::round(length);
    if (!(r >= 1.0)) return 1;
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// The project's own folder and the take's name relative to it.
struct Folders {
    fs::path project, take;
    std::string rel;
};

std::expected<Folders, Error> folders(const fs::path& project, const fs::path& take) {
    std::error_code ec;
    Folders f{fs::canonical(project, ec), {}, {}};
    if (ec) return std::unexpected(io_error(ec));
    f.take = fs::canonical(take, ec);
    if (ec) return std::unexpected(io_error(ec));
    auto p = f.project.begin();
    auto r = f.take.begin();
    for (; p != f.project.end(); ++p, ++r) {
        if (r == f.take.end() || *p != *r) return fail(Fault::RecordingOutsideProject);
    }
    fs::path rel;
    for (; r != f.take.end(); ++r) rel /= *r;
    f.rel = rel.string();
    if (!core::utf8::is_valid(f.rel)) return fail(Fault::InvalidRecordingPath);
    if (f.rel.empty()) return fail(Fault::RecordingNotSeparate);
    return f;
}

std::expected<Project, Error> load(const fs::path& folder) {
    auto loaded = Project::load_with_screen(folder.c_str());
    if (!loaded) return fail_core(std::move(loaded.error()));
    return std::move(loaded->project);  // the screen movie closes here
}

// The size of the project's screen movie, opened for the given length.
std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> movie_size(const Project& project, Tick duration) {
    auto fd = project.open_asset(project.manifest.screen);
    if (!fd) return fail_core(std::move(fd.error()));
    auto source = plenk::media::source::FileSource::adopt(fd->release());
    if (!source) return std::unexpected(source_error(source.error()));
    auto reader = encode::video::VideoReader::open(
        std::make_unique<plenk::media::source::FileSource>(std::move(*source)), duration);
    if (!reader) return fail_text(reader.error().message());
    return std::pair{reader->width(), reader->height()};
}

std::expected<std::string, Error> telemetry_text(const Project& project) {
    auto text = core::read_text(*project.dir, project.manifest.telemetry, core::kTelemetryLimit);
    if (!text) return fail_core(std::move(text.error()));
    return std::move(*text);
}

// What the steps that move the take behind the project share.
struct Join {
    Placement place;
    Tick d;                 // the project's duration: where the take starts
    bool click_collision;  // the project has a click at exactly d
    std::string rel;

    std::string ref(std::string_view name) const { return rel + "/" + std::string(name); }
    // A take click time in the result; a click at the take's start must not meet one at d.
    Tick click_time(Tick t) const { return d + (t == Tick{0} && click_collision ? Tick{1} : t); }
};

std::expected<std::string, Error> append_events(const Project& p, const Project& r, const Join& j) {
    auto text = telemetry_text(p);
    if (!text) return text;
    std::string out = std::move(*text);
    if (!out.empty() && out.back() != '\n') out += '\n';

    auto append_line = [&out](const core::Event& e) -> std::expected<void, Error> {
        if (auto ok = core::append_event(out, e); !ok) return fail_text(ok.error().to_string());
        out += '\n';
        return {};
    };
    core::Event leave;
    leave.kind = core::EventKind::leave;
    leave.at = j.d;
    leave.position = core::Point{0.5, 0.5};
    if (auto ok = append_line(leave); !ok) return std::unexpected(std::move(ok.error()));

    auto take_text = telemetry_text(r);
    if (!take_text) return take_text;
    core::TelemetryLines lines(*take_text);
    Tick previous = j.d;
    while (auto line = lines.next()) {
        auto event = core::parse_event(*line);
        if (!event) return fail_text(event.error().to_string());
        const Tick t = event->kind == core::EventKind::click ? j.click_time(event->at) : j.d + event->at;
        event->at = t.max(previous);
        previous = event->at;
        event->position = j.place.map(event->position);
        if (event->click_region) {
            event->click_region->lo = j.place.map(event->click_region->lo);
            event->click_region->hi = j.place.map(event->click_region->hi);
        }
        if (auto ok = append_line(*event); !ok) return std::unexpected(std::move(ok.error()));
    }
    return out;
}

void append_zoom(core::Manifest& m, const Project& r, const Join& j) {
    auto& keys = m.zoom;
    if (!keys.empty() && keys.back().at == j.d) {
        keys.back().at = j.d - Tick{1};
        keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.at == b.at; }),
                   keys.end());
    }
    if (keys.empty()) keys.push_back(core::ZoomKeyframe{false, Tick{0}, 1.0, core::ZoomTarget::point({0.5, 0.5})});

    const auto& take_keys = r.manifest.zoom;
    if (take_keys.empty() || take_keys.front().at > Tick{0}) {
        const core::timeline::Zoom z = r.zoom_at(Tick{0});
        keys.push_back(core::ZoomKeyframe{true, j.d, z.scale, core::ZoomTarget::point(j.place.map({z.x, z.y}))});
    }
    for (const auto& k : take_keys) {
        core::ZoomKeyframe moved = k;
        moved.at = j.d + k.at;
        moved.instant = k.instant || k.at == Tick{0};
        if (const core::Point* p = k.target.as_point()) moved.target = core::ZoomTarget::point(j.place.map(*p));
        else moved.target = core::ZoomTarget::click(j.click_time(*k.target.as_click()));
        keys.push_back(moved);
    }
}

void append_camera(core::Manifest& m, const Project& r, const Join& j, Tick drec) {
    if (m.camera) m.camera->recorded = m.camera->recorded_clip(j.d);
    if (!r.manifest.camera) return;
    core::CameraTrack track = *r.manifest.camera;
    core::CameraEdit recorded = track.recorded_clip(drec);
    recorded.start += j.d;
    track.recorded = recorded;
    track.asset = j.ref(track.asset);
    track.at += j.d;
    if (track.edit) track.edit->start += j.d;
    if (!m.camera) {
        m.camera = std::move(track);
        m.style.overlay = r.manifest.style.overlay;
    } else {
        m.camera_clips.push_back(core::CameraClip{std::move(track), r.manifest.style.overlay});
    }
}

void append_ink(core::Manifest& m, const Project& r, const Join& j) {
    if (r.manifest.ink->empty()) return;
    std::vector<core::InkStroke> strokes = *m.ink;
    for (const core::InkStroke& s : *r.manifest.ink) {
        core::InkStroke moved = s;
        moved.end = s.end + j.d;
        if (s.released_at) moved.released_at = *s.released_at + j.d;
        std::vector<core::InkPoint> points = *s.points;
        for (core::InkPoint& pt : points) {
            pt.at += j.d;
            const core::Point mapped = j.place.map({pt.x, pt.y});
            pt.x = static_cast<float>(mapped.x);
            pt.y = static_cast<float>(mapped.y);
        }
        moved.points = std::move(points);
        strokes.push_back(std::move(moved));
    }
    m.ink = std::move(strokes);
}

void append_presenter(core::Manifest& m, const Project& r, const Join& j) {
    const core::PresenterCues& take = r.manifest.presenter;
    if (take.speech) m.presenter.take_speech.mutate()[j.ref("microphone.wav")] = **take.speech;
    if (!take.marks->empty()) {
        std::vector<Tick> marks = *m.presenter.marks;
        for (Tick t : *take.marks) marks.push_back(t + j.d);
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        m.presenter.marks = std::move(marks);
    }
    if (!take.motion->empty()) {
        std::vector<core::Trim> motion = *m.presenter.motion;
        for (const core::Trim& t : *take.motion) motion.push_back(core::Trim{t.start + j.d, t.end + j.d});
        m.presenter.motion = std::move(motion);
    }
}

// The project's edit as scenes clipped to its kept range, followed by the take's scene.
void append_scene(core::Manifest& m, const core::Manifest& take, Tick d, Tick drec) {
    const core::Trim kept = m.trim.value_or(core::Trim{Tick{0}, d});
    std::vector<core::Scene> scenes;
    for (core::Scene s : m.all_scenes()) {
        s.range.start = s.range.start.max(kept.start);
        s.range.end = s.range.end.min(kept.end);
        if (s.range.start < s.range.end) scenes.push_back(s);
    }
    const core::Trim take_kept = take.trim.value_or(core::Trim{Tick{0}, drec});
    core::Scene scene;
    scene.bounds = core::Trim{d, d + drec};
    scene.range = core::Trim{d + take_kept.start, d + take_kept.end};
    scenes.push_back(scene);
    m.scenes = std::move(scenes);
    m.trim.reset();
    m.splits.clear();
    m.removed.clear();
}

std::expected<void, Error> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fdatasync(fd) != 0) return std::unexpected(io_error(errno));
    return {};
}

}  // namespace

Placement Placement::fit(std::uint32_t pw, std::uint32_t ph, std::uint32_t rw, std::uint32_t rh) {
    double s = std::min(static_cast<double>(pw) / rw, static_cast<double>(ph) / rh);
    if (std::isnan(s)) s = static_cast<double>(pw) / rw;
    Placement p;
    p.pw = pw;
    p.ph = ph;
    p.w = fitted_length(rw * s);
    p.h = fitted_length(rh * s);
    p.offx = (pw - p.w) / 2;
    p.offy = (ph - p.h) / 2;
    return p;
}

core::Point Placement::map(core::Point p) const {
    return core::Point{(offx + w * p.x) / pw, (offy + h * p.y) / ph};
}

std::expected<Tick, Error> append_recording(const fs::path& project, const fs::path& take,
                                            const core::Sha256Digest& expected) {
    auto f = folders(project, take);
    if (!f) return std::unexpected(std::move(f.error()));

    auto p = load(f->project);
    if (!p) return std::unexpected(std::move(p.error()));
    if (!p->revision || *p->revision != expected) return fail_core(core::Error::conflict());
    auto r = load(f->take);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!r->manifest.screen_parts.empty() || !r->manifest.camera_clips.empty()) return fail(Fault::ExpectedNewRecording);

    const Tick d = p->manifest.duration;
    const Tick drec = r->manifest.duration;
    std::int64_t total = 0;
    if (__builtin_add_overflow(d.value, drec.value, &total)) return fail(Fault::CombinedTooLong);
    if (p->manifest.audio.size() + r->manifest.audio.size() > kMaxAudioTracks)
        return std::unexpected(Error(texts::too_many_audio_tracks));

    const Tick first_part = p->manifest.screen_parts.empty() ? d : p->manifest.screen_parts.front().at;
    auto project_size = movie_size(*p, first_part);
    if (!project_size) return std::unexpected(std::move(project_size.error()));
    auto take_size = movie_size(*r, drec);
    if (!take_size) return std::unexpected(std::move(take_size.error()));

    const Tick e = p->manifest.edited_duration();
    const Join j{Placement::fit(project_size->first, project_size->second, take_size->first, take_size->second), d,
                 p->clicks_in(d, d + Tick{1}).size() > 0, f->rel};

    core::Manifest m = p->manifest;
    append_scene(m, r->manifest, d, drec);

    const std::string screen = j.ref(r->manifest.screen);
    for (const core::ScreenPart& part : m.screen_parts)
        if (part.asset == screen) return fail(Fault::AlreadyAttached);
    m.screen_parts.push_back(core::ScreenPart{d, screen});

    auto events = append_events(*p, *r, j);
    if (!events) return std::unexpected(std::move(events.error()));
    append_zoom(m, *r, j);
    append_presenter(m, *r, j);
    for (core::AudioTrack track : r->manifest.audio) {
        track.asset = j.ref(track.asset);
        track.at += track.on_sequence ? e : d;
        m.audio.push_back(std::move(track));
    }
    append_camera(m, *r, j, drec);
    append_ink(m, *r, j);
    m.duration = Tick{total};

    // The combined telemetry goes to a file of its own; until the manifest names it, it is
    // deleted on every way out.
    auto file = encode::create_new_file(f->take, "events-", ".jsonl");
    if (!file) return std::unexpected(encode_failure(file.error()));
    m.telemetry = j.ref(file->guard.path().filename().string());

    auto compact = m.to_json(core::json::Layout::Compact);
    if (!compact) return fail_core(core::Error::manifest(std::move(compact.error())));
    auto checked = Project::from_json(*compact, *events);
    if (!checked) return fail_core(std::move(checked.error()));
    if (auto written = write_all(file->fd.get(), *events); !written) return std::unexpected(std::move(written.error()));

    auto writer = core::ManifestWriter::lock(f->project.c_str());
    if (!writer) return fail_core(std::move(writer.error()));
    file->guard.keep();
    std::optional<core::Sha256Digest> revision = p->revision;
    auto replaced = writer->replace([&checked] { return checked->manifest_json(); }, revision, expected);
    if (!replaced) {
        ::unlink(file->guard.path().c_str());
        return fail_core(std::move(replaced.error()));
    }
    return e;
}

}  // namespace orvo::capture::append
