#include "orvo_core/timeline/project.hpp"

#include "orvo_core/media.hpp"
#include "orvo_core/timeline/messages.hpp"
#include "orvo_core/timeline/presenter_ranges.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core::timeline {
namespace {

constexpr std::string_view kMicrophone = "microphone.wav";

bool unit(double v) { return v >= 0.0 && v <= 1.0; }  // false for NaN
bool unit(Point p) { return unit(p.x) && unit(p.y); }

// The working record while the telemetry is read.
struct Telemetry {
    std::optional<Tick> previous;
    std::vector<Event> events;
    std::vector<CursorSample> samples;
    std::vector<Click> clicks;
    std::vector<std::optional<MouseButton>> buttons;
    bool has_zoom_input = false;

    void add_sample(Point p, Tick t, bool visible, bool ink) {
        if (!samples.empty() && samples.back().at == t) {
            CursorSample& last = samples.back();
            if (!last.visible || last.ink || ink) {
                last.smoothed = p;
                last.velocity = Velocity{};
            }
            last.ink = ink;
            last.visible = visible;
            last.position = p;
            return;
        }
        CursorSample s{p, p, Velocity{}, t, visible, ink};
        if (!samples.empty() && samples.back().visible && !samples.back().ink && !ink) {
            // The critically damped spring pulling toward the last recorded position.
            const CursorSample& last = samples.back();
            const double dt = (t - last.at).to_seconds();
            const double e = std::exp(-kCursorSpringRate * dt);
            const auto axis = [&](double position, double smoothed, double w, double& out_s, double& out_v) {
                const double d = smoothed - position;
                const double pull = w + kCursorSpringRate * d;
                out_s = position + (d + pull * dt) * e;
                out_v = (w - kCursorSpringRate * pull * dt) * e;
            };
            axis(last.position.x, last.smoothed.x, last.velocity.x, s.smoothed.x, s.velocity.x);
            axis(last.position.y, last.smoothed.y, last.velocity.y, s.smoothed.y, s.velocity.y);
        }
        samples.push_back(s);
    }

    // The checks of one event, then what it adds; the reason of the first failed check.
    std::optional<std::string_view> take(const Event& ev, Tick duration) {
        if (ev.at < Tick{0} || duration < ev.at || !unit(ev.position)) return messages::event_outside;
        if (ev.click_region) {
            const ClickRegion& r = *ev.click_region;
            if (ev.kind != EventKind::click || !unit(r.lo) || !unit(r.hi) || !(r.hi.x > r.lo.x) ||
                !(r.hi.y > r.lo.y)) {
                return messages::click_region;
            }
        }
        if (previous && ev.at < *previous) return messages::event_order;
        if (ev.kind == EventKind::click && !clicks.empty() && clicks.back().at == ev.at) {
            return messages::ambiguous_click;
        }
        previous = ev.at;
        switch (ev.kind) {
            case EventKind::typing: break;
            case EventKind::click:
                clicks.push_back(Click{ev.at, ev.position});
                buttons.push_back(ev.button);
                add_sample(ev.position, ev.at, true, false);
                break;
            case EventKind::move:
            case EventKind::scroll: add_sample(ev.position, ev.at, true, false); break;
            case EventKind::ink_cursor: add_sample(ev.position, ev.at, true, true); break;
            case EventKind::leave:
                add_sample(ev.position, ev.at, false, !samples.empty() && samples.back().ink);
                break;
        }
        if ((ev.kind == EventKind::typing || ev.kind == EventKind::scroll || ev.kind == EventKind::click) &&
            ev.at < duration) {
            has_zoom_input = true;
        }
        events.push_back(ev);
        return std::nullopt;
    }
};

}  // namespace

std::expected<Project, Error> Project::from_manifest(Manifest manifest, std::string_view telemetry) {
    if (telemetry.size() > kTelemetryLimit) return std::unexpected(Error::invalid(messages::telemetry_too_large));
    Telemetry t;
    // Event lines are about 75 bytes long; most of them are pointer samples.
    t.events.reserve(telemetry.size() / 64);
    t.samples.reserve(telemetry.size() / 64);
    TelemetryLines lines(telemetry);
    while (auto line = lines.next()) {
        auto event = parse_event(*line);
        if (!event) return std::unexpected(Error::event(lines.number(), event.error().to_string()));
        if (auto reason = t.take(*event, manifest.duration)) {
            return std::unexpected(Error::event(lines.number(), std::string(*reason)));
        }
    }

    auto plan = resolve_zoom(manifest.zoom, manifest.duration, t.clicks);
    if (!plan) return std::unexpected(plan.error());

    Project p;
    p.zoom_plan = std::move(*plan);
    p.zoom_index = Shared(TimeIndex::build(std::span<const PlannedZoom>(p.zoom_plan), planned_zoom_time));
    p.has_zoom_input = t.has_zoom_input;
    p.presenter_quiet = Shared(quiet_ranges(manifest, std::span<const CursorSample>(t.samples)));
    p.presenter_auto = Shared(automatic(manifest, *p.presenter_quiet));
    p.presenter_manual = Shared(manual_ranges(*manifest.presenter.marks, t.samples));
    p.index_presenter_ranges();
    p.sounds = Shared(SoundPlan::build(manifest, t.clicks, t.buttons));
    p.events = Shared(std::move(t.events));
    p.samples = Shared(std::move(t.samples));
    p.sample_index = Shared(TimeIndex::build(std::span<const CursorSample>(*p.samples), sample_time));
    p.clicks = Shared(std::move(t.clicks));
    p.click_index = Shared(TimeIndex::build(std::span<const Click>(*p.clicks), click_time));
    p.buttons = Shared(std::move(t.buttons));
    p.manifest = std::move(manifest);
    p.scene_index = Shared(SceneIndex::build(p.manifest.edit()));
    return p;
}

std::expected<Project, Error> Project::from_json(std::string_view manifest_text, std::string_view telemetry) {
    auto manifest = Manifest::parse(manifest_text);
    if (!manifest) return std::unexpected(manifest.error());
    return from_manifest(std::move(*manifest), telemetry);
}

std::expected<ProjectWithScreen, Error> Project::load_with_screen(const char* path) {
    auto folder = DirHandle::open(path);
    if (!folder) return std::unexpected(io_error("project directory", folder.error()));
    auto text = read_text(*folder, kProjectFile, kProjectJsonLimit);
    if (!text) return std::unexpected(text.error());
    const Sha256Digest digest = sha256(*text);
    auto manifest = Manifest::parse(*text);
    if (!manifest) return std::unexpected(manifest.error());
    auto screen = open_media_file(*folder, manifest->screen);
    if (!screen) return std::unexpected(screen.error());
    auto telemetry = read_text(*folder, manifest->telemetry, kTelemetryLimit);
    if (!telemetry) return std::unexpected(telemetry.error());
    auto project = from_manifest(std::move(*manifest), *telemetry);
    if (!project) return std::unexpected(project.error());
    telemetry->clear();
    telemetry->shrink_to_fit();
    project->dir = std::make_shared<const DirHandle>(std::move(*folder));
    project->revision = digest;

    const Manifest& m = project->manifest;
    auto check = [&](std::string_view asset) -> std::expected<void, Error> {
        auto file = project->open_asset(asset);
        if (!file) return std::unexpected(file.error());
        return {};
    };
    for (const ScreenPart& part : m.screen_parts) {
        if (auto r = check(part.asset); !r) return std::unexpected(r.error());
    }
    if (m.camera) {
        if (auto r = check(m.camera->asset); !r) return std::unexpected(r.error());
    }
    for (const CameraClip& clip : m.camera_clips) {
        if (auto r = check(clip.track.asset); !r) return std::unexpected(r.error());
    }
    for (const AudioTrack& track : m.audio) {
        if (auto r = check(track.asset); !r) return std::unexpected(r.error());
    }

    const bool wants_speech =
        m.camera && !m.presenter.speech &&
        std::any_of(m.audio.begin(), m.audio.end(), [](const AudioTrack& a) { return a.asset == kMicrophone; });
    if (wants_speech) {
        auto file = project->open_asset(kMicrophone);
        if (!file) return std::unexpected(file.error());
        FdInput input(std::move(*file));
        BufferedReader reader(input, BufferedReader::kDefaultCapacity);
        // A microphone that cannot be analysed leaves the project without speech ranges.
        (void)project->analyze_microphone(reader);
    }
    return ProjectWithScreen{std::move(*project), std::move(*screen)};
}

std::expected<Project, Error> Project::load(const char* path) {
    auto loaded = load_with_screen(path);
    if (!loaded) return std::unexpected(loaded.error());
    return std::move(loaded->project);
}

void Project::index_presenter_ranges() {
    presenter_auto_index = Shared(TimeIndex::build(std::span<const Trim>(*presenter_auto), range_start));
    presenter_manual_index = Shared(TimeIndex::build(std::span<const Trim>(*presenter_manual), range_start));
}

std::expected<void, Error> Project::analyze_microphone(BufferedReader& wav) {
    auto speech = speech_from_wav(wav);
    if (!speech) return std::unexpected(speech.error());
    manifest.presenter.speech = Shared(std::move(*speech));
    presenter_auto = Shared(automatic(manifest, *presenter_quiet));
    index_presenter_ranges();
    return {};
}

std::expected<UniqueFd, Error> Project::open_asset(std::string_view name) const {
    if (!asset_path(name, ".wav") && !asset_path(name, ".mp4")) {
        return std::unexpected(Error::invalid(messages::media_filename));
    }
    if (!dir) return std::unexpected(Error::invalid(messages::no_directory));
    return open_media_file(*dir, name);
}

std::expected<UniqueFd, Error> Project::open_telemetry() const {
    if (!dir) return std::unexpected(Error::invalid(messages::no_directory));
    return open_media_file(*dir, manifest.telemetry);
}

bool Project::has_audio() const {
    for (const AudioTrack& track : manifest.audio) {
        if (!track.muted && track.gain > 0.0f) return true;
    }
    const SoundEffects& fx = manifest.sound_effects;
    if (fx.clicks.enabled && fx.clicks.volume > 0 && !sounds->clicks.empty()) return true;
    return fx.transitions.enabled && fx.transitions.volume > 0 && !sounds->transitions.empty();
}

std::expected<std::vector<PlannedZoom>, Error> Project::resolve_zoom(std::span<const ZoomKeyframe> keys,
                                                                     Tick duration, std::span<const Click> clicks) {
    std::vector<PlannedZoom> plan;
    plan.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ZoomKeyframe& k = keys[i];
        if (k.at < Tick{0} || duration < k.at || (i > 0 && !(keys[i - 1].at < k.at))) {
            return std::unexpected(Error::invalid(messages::zoom_times));
        }
        if (!(k.scale >= 1.0) || !std::isfinite(k.scale)) return std::unexpected(Error::invalid(messages::zoom_scale));
        Point centre;
        if (const Tick* at = k.target.as_click()) {
            auto it = std::lower_bound(clicks.begin(), clicks.end(), *at,
                                       [](const Click& c, Tick t) { return c.at < t; });
            if (it == clicks.end() || it->at != *at) {
                return std::unexpected(Error::invalid(messages::zoom_missing_click));
            }
            centre = it->position;
        } else {
            centre = *k.target.as_point();
            if (!unit(centre)) return std::unexpected(Error::invalid(messages::zoom_target));
        }
        plan.push_back(PlannedZoom{k.at, Zoom{centre.x, centre.y, k.scale}});
    }
    return plan;
}

std::vector<Trim> Project::manual_ranges(std::span<const Tick> marks, std::span<const CursorSample> samples) {
    std::vector<Trim> out;
    for (Tick m : marks) {
        Tick end = m + presenter_ticks::k476;
        auto next = std::upper_bound(samples.begin(), samples.end(), m,
                                     [](Tick t, const CursorSample& s) { return t < s.at; });
        if (next != samples.end()) end = end.min(next->at);
        if (!out.empty() && m < out.back().end) {
            out.back().end = end;
        } else {
            out.push_back(Trim{m, end});
        }
    }
    return out;
}

}  // namespace orvo::core::timeline
