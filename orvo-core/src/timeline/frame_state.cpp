#include "orvo_core/timeline/frame_state.hpp"

#include "orvo_core/timeline/presenter_ranges.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_core/timeline/time_index.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core::timeline {
namespace {

const Tick kIdle = Tick::from_units(1500, 1000);
constexpr double kRippleSeconds = 0.6;

// The envelope of the last range that has started by t; 0 when none has.
double latest_envelope(std::span<const Trim> ranges, const TimeIndex& index, Tick t) {
    const std::size_t p = index.count_at_or_before(ranges, t, range_start);
    if (p == 0) return 0.0;
    return envelope(t, ranges[p - 1].start, ranges[p - 1].end);
}

struct CropBox {
    double ux, uy, wx, wy;
};

CropBox crop_box(const Crop& crop) {
    return CropBox{crop.left / 100.0, crop.top / 100.0, 1.0 - (crop.left + crop.right) / 100.0,
                   1.0 - (crop.top + crop.bottom) / 100.0};
}

// Limits a crop-relative coordinate so that the window of 1/scale stays inside.
double inside(double v, double scale) {
    const double half = 0.5 / scale;
    return std::clamp(v, half, 1.0 - half);
}

struct Placement {
    double x, y;
};

Placement placement(const CropBox& box, const Zoom& key) {
    return Placement{inside((key.x - box.ux) / box.wx, key.scale), inside((key.y - box.uy) / box.wy, key.scale)};
}

Zoom in_crop(const CropBox& box, Placement p, double scale) {
    return Zoom{box.ux + box.wx * p.x, box.uy + box.wy * p.y, scale};
}

}  // namespace

Zoom Zoom::fit_to_source() const { return Zoom{inside(x, scale), inside(y, scale), scale}; }

Zoom Project::zoom_at(Tick t) const {
    const CropBox box = crop_box(manifest.style.crop);
    if (zoom_plan.empty()) return Zoom{box.ux + box.wx / 2.0, box.uy + box.wy / 2.0, 1.0};
    const std::span<const PlannedZoom> keys(zoom_plan);
    const std::size_t p = zoom_index->count_at_or_before(keys, t, planned_zoom_time);
    const auto alone = [&](const PlannedZoom& k) { return in_crop(box, placement(box, k.zoom), k.zoom.scale); };
    if (p == 0) return alone(keys.front());
    if (p == keys.size()) return alone(keys.back());
    const PlannedZoom& prev = keys[p - 1];
    const PlannedZoom& next = keys[p];
    if (p < manifest.zoom.size() && manifest.zoom[p].instant) return alone(prev);
    const double span = static_cast<double>((next.at - prev.at).value);
    const double q = std::clamp(smoothstep(static_cast<double>((t - prev.at).value) / span), 0.0, 1.0);
    const double scale = prev.zoom.scale * (1.0 - q) + next.zoom.scale * q;
    const Placement a = placement(box, prev.zoom);
    const Placement b = placement(box, next.zoom);
    const Placement blended{inside(a.x * (1.0 - q) + b.x * q, scale), inside(a.y * (1.0 - q) + b.y * q, scale)};
    return in_crop(box, blended, scale);
}

std::optional<RecordedCursor> Project::recorded_cursor_at(Tick t) const {
    const std::span<const CursorSample> list(*samples);
    const std::size_t p = sample_index->count_at_or_before(list, t, sample_time);
    if (p == 0 || !list[p - 1].visible) return std::nullopt;
    const CursorSample& s = list[p - 1];
    return RecordedCursor{s.position, s.ink ? EventKind::ink_cursor : EventKind::move};
}

ClickAt Project::ClickRange::iterator::operator*() const {
    const Click& c = (*project_->clicks)[index_];
    return ClickAt{c.position, c.at, (*project_->buttons)[index_]};
}

Project::ClickRange Project::clicks_in(Tick from, Tick to) const {
    const std::span<const Click> list(*clicks);
    if (!(from < to)) return ClickRange(this, 0, 0);
    const auto before = [&](Tick t) {
        return static_cast<std::size_t>(
            std::lower_bound(list.begin(), list.end(), t, [](const Click& c, Tick v) { return c.at < v; }) -
            list.begin());
    };
    return ClickRange(this, before(from), before(to));
}

namespace {

// The pen of a running ink stroke at c, when one is drawing.
std::optional<Point> pen_at(const Manifest& manifest, Tick c) {
    const std::span<const InkStroke> strokes(*manifest.ink);
    const std::size_t p = count_at_or_before(strokes, c, [](const InkStroke& s) {
        return s.points->empty() ? Tick::max_value() : s.points->front().at;
    });
    if (p == 0) return std::nullopt;
    const InkStroke& stroke = strokes[p - 1];
    if ((stroke.released_at && *stroke.released_at <= c) || stroke.end <= c) return std::nullopt;
    const std::span<const InkPoint> points(*stroke.points);
    const std::size_t q = count_at_or_before(points, c, [](const InkPoint& pt) { return pt.at; });
    if (q == 0) return std::nullopt;
    return Point{static_cast<double>(points[q - 1].x), static_cast<double>(points[q - 1].y)};
}

struct Pointer {
    std::optional<Point> cursor;
    bool drawing = false;
};

Pointer pointer_at(const Project& project, Tick c) {
    const Style& style = project.manifest.style;
    if (style.cursor.hidden) return {};
    if (project.scene_index->hides_cursor(c)) return {};
    const std::span<const CursorSample> list(*project.samples);
    if (list.empty()) return {};
    const auto pen = [&]() -> Pointer {
        auto p = pen_at(project.manifest, c);
        return p ? Pointer{p, true} : Pointer{};
    };
    const std::size_t p = project.sample_index->count_at_or_before(list, c, sample_time);
    if (p == 0) return style.hide_ink ? Pointer{} : pen();
    const CursorSample& s = list[p - 1];
    if (!s.visible) return (s.ink || style.hide_ink) ? Pointer{} : pen();
    if (s.ink) return Pointer{s.position, !style.hide_ink};
    if (style.cursor.hide_idle && s.at + kIdle <= c) return {};
    if (style.cursor.raw_motion) return Pointer{s.position, false};
    if (c == s.at) return Pointer{s.smoothed, false};
    const double dt = (c - s.at).to_seconds();
    const double e = std::exp(-kCursorSpringRate * dt);
    const auto axis = [&](double position, double smoothed, double v) {
        const double d = smoothed - position;
        return position + e * (d + dt * (kCursorSpringRate * d + v));
    };
    return Pointer{Point{axis(s.position.x, s.smoothed.x, s.velocity.x), axis(s.position.y, s.smoothed.y, s.velocity.y)},
                   false};
}

double presenter_at(const Project& project, Tick c) {
    const Manifest& m = project.manifest;
    if (!m.camera) return 0.0;
    const std::optional<std::size_t> shown = m.camera_at(c);
    if (!shown) return 0.0;
    // Camera 0 is the main track (a main track exists here), then the clips.
    const CameraOverlay& overlay = *shown == 0 ? m.style.overlay : m.camera_clips[*shown - 1].overlay;
    if (overlay.presenter_mode == PresenterMode::off) return 0.0;
    const double manual = latest_envelope(*project.presenter_manual, *project.presenter_manual_index, c);
    if (overlay.presenter_mode == PresenterMode::shortcut) return manual;
    return std::max(manual, latest_envelope(*project.presenter_auto, *project.presenter_auto_index, c));
}

}  // namespace

FrameState Project::frame_state_at(Tick t) const {
    const Tick c = t.clamp(Tick{0}, manifest.duration);
    FrameState state;

    const Pointer pointer = pointer_at(*this, c);
    state.cursor = pointer.cursor;
    state.drawing = pointer.drawing;

    const std::span<const Click> list(*clicks);
    const std::size_t p = click_index->count_at_or_before(list, c, click_time);
    for (std::size_t k = 0; k < kMaxRipples && k < p; ++k) {
        const std::size_t i = p - 1 - k;
        const double progress = (c - list[i].at).to_seconds() / kRippleSeconds;
        if (progress >= 1.0) break;
        state.ripples[k] = ClickRipple{list[i].position, static_cast<float>(progress), (*buttons)[i]};
    }
    state.click = state.ripples[0];

    state.presenter = presenter_at(*this, c);

    const SceneBlend blend = scene_index->blend_at(c);
    if (const auto* fade = std::get_if<SceneBlend::Fade>(&blend.value)) state.fade = fade->level;

    if (manifest.style.disable_zoom) {
        const CropBox box = crop_box(manifest.style.crop);
        state.zoom = Zoom{box.ux + box.wx / 2.0, box.uy + box.wy / 2.0, 1.0};
    } else {
        state.zoom = zoom_at(c);
    }
    return state;
}

}  // namespace orvo::core::timeline
