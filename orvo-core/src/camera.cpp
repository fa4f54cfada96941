#include "orvo_core/camera.hpp"

#include "orvo_core/media.hpp"
#include "orvo_core/rule_messages.hpp"
#include "rule_checks.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core {

namespace {

const auto& background_table() {
    static const auto table = json::key_tagged<CameraBackground::Value>(
        "CameraBackground", "mode", {"original", "transparent", "color", "image"}, {"", "", "rgb", "data"});
    return table;
}

constexpr Tick kSecond{Tick::TICKS_PER_SECOND};
constexpr std::size_t kMaxImageBytes = 491'520;
constexpr std::size_t kMaxCameraClips = 255;

// Applies the clamped coordinate unless it is not a number.
void place_coordinate(double& coordinate, double v) {
    if (std::isnan(v)) return;
    coordinate = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

}  // namespace

json::Decoded json_decode(const json::Value& value, CameraBackground& out) {
    return background_table().decode(value, out.value);
}

json::Decoded decode_buffered(const json::Value& value, CameraBackground& out) {
    return background_table().decode(value, out.value, json::TagForm::NameOrIndex);
}

void json_encode(json::Writer& writer, const CameraBackground& in) { background_table().encode(writer, in.value); }

ORVO_JSON_READ_WHOLE(CameraBackground)

ORVO_JSON_DEFINE(CameraOverlay, json::record<CameraOverlay>("CameraOverlay",
    json::omittable("background", &CameraOverlay::background),
    json::defaulted("presenter_mode", &CameraOverlay::presenter_mode),
    json::required("visible", &CameraOverlay::visible),
    json::required("circle", &CameraOverlay::circle),
    json::required("position", &CameraOverlay::position),
    json::required("size", &CameraOverlay::size)))

ORVO_JSON_DEFINE(CameraEdit, json::record<CameraEdit>("CameraEdit",
    json::required("start", &CameraEdit::start),
    json::required("offset", &CameraEdit::offset),
    json::required("length", &CameraEdit::length)))

ORVO_JSON_DEFINE(CameraTrack, json::record<CameraTrack>("CameraTrack",
    json::omittable("recorded", &CameraTrack::recorded),
    json::required("asset", &CameraTrack::asset),
    json::required("duration", &CameraTrack::duration),
    json::required("at", &CameraTrack::at),
    json::omittable("edit", &CameraTrack::edit)))

ORVO_JSON_DEFINE(CameraClip, json::record<CameraClip>("CameraClip",
    json::required("track", &CameraClip::track),
    json::required("overlay", &CameraClip::overlay)))

void CameraOverlay::place_center(double width, double height, double cx, double cy) {
    const double m = std::isnan(width) ? height : (std::isnan(height) ? width : std::min(width, height));
    const double h = (size * 0.5 + 0.035) * m;
    place_coordinate(position.x, (cx - h) / (width - 2.0 * h));
    place_coordinate(position.y, (cy - h) / (height - 2.0 * h));
}

CameraOverlay CameraOverlay::expanded(double amount) const {
    CameraOverlay out = *this;
    out.size = size * (amount * 0.5 + 1.0);
    return out;
}

std::expected<void, Error> CameraOverlay::validate_layout() const {
    if (in_unit_range(position.x) && in_unit_range(position.y) && size >= 0.1 && size <= 0.6) return {};
    return std::unexpected(Error::invalid(messages::webcam_layout));
}

std::expected<void, Error> CameraOverlay::validate_background() const {
    const SharedText* image = background.as_image();
    if (image == nullptr || (!(*image)->empty() && (*image)->size() <= kMaxImageBytes)) return {};
    return std::unexpected(Error::invalid(messages::webcam_image));
}

CameraEdit CameraTrack::recorded_clip(Tick project_duration) const {
    if (recorded) return *recorded;
    const Tick start = at.max(Tick::zero());
    const Tick movie_end = (at + duration).min(project_duration);
    const Tick lead = Tick::zero() - at.min(Tick::zero());
    const Tick tolerance = lead.min(kSecond);
    const Tick end = project_duration - movie_end > tolerance ? movie_end : project_duration;
    return CameraEdit{start, start - at, end - start};
}

CameraEdit CameraTrack::clip(Tick project_duration) const { return edit ? *edit : recorded_clip(project_duration); }

Tick CameraTrack::available_media_end(Tick project_duration) const {
    const CameraEdit r = recorded_clip(project_duration);
    return duration.max(r.offset + r.length);
}

bool CameraTrack::valid_edit(const CameraEdit& e, Tick project_duration) const {
    Tick media_end;
    return e.start.value >= 0 && e.offset.value >= 0 && e.length.value > 0 && e.start < project_duration &&
           sum_fits(e.start, e.length) && sum_fits(e.offset, e.length, media_end) &&
           media_end <= available_media_end(project_duration);
}

std::optional<Tick> CameraTrack::media_time(const CameraEdit& c, Tick t) const {
    if (t < c.start || c.start + c.length <= t) return std::nullopt;
    return ((t - c.start) + c.offset).min(duration - Tick{1});
}

std::expected<void, Error> CameraTrack::validate(Tick project_duration, std::string_view screen_asset) const {
    const auto refused = std::unexpected(Error::invalid(messages::webcam_track));
    if (!asset_path(asset, ".mp4") || asset == screen_asset) return refused;
    if (duration.value <= 0) return refused;
    Tick movie_end;
    if (at.value == INT64_MIN || !sum_fits(at, duration, movie_end) || movie_end.value <= 0) return refused;
    if (!(at < project_duration)) return refused;
    if (recorded) {
        const CameraEdit& r = *recorded;
        Tick end;
        Tick media_end;
        const bool ok = r.start.value >= 0 && r.start < project_duration && r.offset.value >= 0 &&
                        r.offset < duration && r.length.value > 0 && sum_fits(r.start, r.length, end) &&
                        end <= project_duration && sum_fits(r.offset, r.length, media_end) &&
                        media_end <= duration + kSecond;
        if (!ok) return refused;
    }
    if (edit && !valid_edit(*edit, project_duration)) return refused;
    return {};
}

std::expected<void, Error> validate_camera_sources(const std::optional<CameraTrack>& main,
                                                   std::span<const CameraClip> clips) {
    if (clips.size() <= kMaxCameraClips && (main || clips.empty())) return {};
    return std::unexpected(Error::invalid(messages::recording_sources));
}

}  // namespace orvo::core
