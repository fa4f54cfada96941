#include "orvo_core/manifest.hpp"

#include "orvo_core/bundle.hpp"
#include "orvo_core/rule_messages.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(Manifest, json::record<Manifest>("Manifest",
    json::omittable("screen_parts", &Manifest::screen_parts),
    json::omittable("camera_clips", &Manifest::camera_clips),
    json::omittable("captions", &Manifest::captions),
    json::omittable("hide_captions", &Manifest::hide_captions),
    json::omittable("caption_style", &Manifest::caption_style),
    json::omittable("caption_position", &Manifest::caption_position),
    json::omittable("caption_typography", &Manifest::caption_typography),
    json::omittable("sound_effects", &Manifest::sound_effects),
    json::omittable("presenter", &Manifest::presenter),
    json::omittable("steps", &Manifest::steps),
    json::omittable("ink", &Manifest::ink),
    json::omittable("graphics", &Manifest::graphics),
    json::omittable("audio", &Manifest::audio),
    json::omittable("camera", &Manifest::camera),
    json::omittable("scenes", &Manifest::scenes),
    json::required("schema_version", &Manifest::schema_version),
    json::required("duration", &Manifest::duration),
    json::omittable("trim", &Manifest::trim),
    json::omittable("splits", &Manifest::splits),
    json::omittable("removed", &Manifest::removed),
    json::omittable("render_fps", &Manifest::render_fps),
    json::required("screen", &Manifest::screen),
    json::required("telemetry", &Manifest::telemetry),
    json::required("style", &Manifest::style),
    json::omittable("auto_zoom", &Manifest::auto_zoom),
    json::required("zoom", &Manifest::zoom)))

namespace {

using Check = std::expected<void, Error>;

// The rules of a whole manifest that has been read, in their fixed order.
Check validate(Manifest& m) {
    if (m.schema_version != kSchemaVersion) return std::unexpected(Error::version(m.schema_version));
    if (m.duration.value <= 0) return std::unexpected(Error::invalid(messages::duration));
    if (auto r = m.validate_edit(); !r) return r;
    if (m.auto_zoom) {
        if (auto r = m.auto_zoom->validate(); !r) return r;
    }
    if (auto r = m.style.validate_layout(); !r) return r;  // cursor size, crop, screen size
    if (auto r = m.sound_effects.validate(); !r) return r;
    if (auto r = m.presenter.validate(m.duration); !r) return r;
    if (auto r = m.validate_steps(m.steps); !r) return r;
    if (auto r = validate_captions(m.captions, m.duration); !r) return r;
    if (auto r = m.caption_position.validate(); !r) return r;  // only a custom centre can fail
    if (auto r = m.caption_typography.validate(); !r) return r;
    if (auto r = InkStroke::prepare(m.ink, m.duration); !r) return r;
    if (auto r = Graphic::validate_all(m.graphics, m.duration); !r) return r;
    if (auto r = validate_screen_parts(m.screen_parts, m.duration); !r) return r;
    if (auto r = validate_camera_sources(m.camera, m.camera_clips); !r) return r;
    for (const CameraRef& c : m.cameras()) {
        if (auto r = c.track->validate(m.duration, m.screen); !r) return r;
    }
    // The style's overlay is checked even without a camera, then each clip's.
    std::vector<const CameraOverlay*> overlays{&m.style.overlay};
    for (const CameraClip& clip : m.camera_clips) overlays.push_back(&clip.overlay);
    for (const CameraOverlay* o : overlays) {
        if (auto r = o->validate_layout(); !r) return r;
    }
    for (const CameraOverlay* o : overlays) {
        if (auto r = o->validate_background(); !r) return r;
    }
    if (auto r = m.validate_audio(m.audio); !r) return r;
    if (auto r = m.style.validate_wallpaper(); !r) return r;
    return validate_media_names(m.screen, m.telemetry);
}

}  // namespace

std::expected<Manifest, Error> Manifest::parse(std::string_view text) {
    if (text.size() > kProjectJsonLimit) return std::unexpected(Error::invalid(messages::manifest_too_large));
    auto manifest = json::from_text_streamed<Manifest>(text);
    if (!manifest) return std::unexpected(Error::manifest(std::move(manifest.error())));
    if (auto r = validate(*manifest); !r) return std::unexpected(std::move(r.error()));
    return std::move(*manifest);
}

std::expected<std::string, JsonError> Manifest::to_json(json::Layout layout) const {
    return json::to_text(*this, layout);
}

std::expected<std::string, Error> project_json_text(const Manifest& manifest) {
    auto text = manifest.to_json(json::Layout::Pretty);
    if (!text) return std::unexpected(Error::manifest(std::move(text.error())));
    return manifest_text_within_limit(std::move(*text));
}

std::vector<CameraRef> Manifest::cameras() const {
    std::vector<CameraRef> out;
    out.reserve(camera_clips.size() + 1);
    if (camera) out.push_back(CameraRef{&*camera, &style.overlay});
    for (const CameraClip& clip : camera_clips) out.push_back(CameraRef{&clip.track, &clip.overlay});
    return out;
}

std::optional<std::size_t> Manifest::camera_at(Tick t) const {
    std::optional<std::size_t> shown;
    std::size_t number = 0;
    auto consider = [&](const CameraTrack& track) {
        const CameraEdit clip = track.clip(duration);
        if (clip.start <= t && t < clip.start + clip.length) shown = number;
        ++number;
    };
    // Walked in place rather than through cameras(): this runs once per frame.
    if (camera) consider(*camera);
    for (const CameraClip& c : camera_clips) consider(c.track);
    return shown;
}

std::expected<void, Error> Manifest::validate_audio(std::span<const AudioTrack> tracks) const {
    return validate_audio_tracks(tracks, duration);
}

std::expected<void, Error> Manifest::validate_steps(std::span<const GuideStep> list) const {
    return validate_guide_steps(list, duration);
}

}  // namespace orvo::core
