#include "orvo_capture/live_zoom.hpp"

#include "orvo_core/timeline/zoom_activity.hpp"
#include "frame_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace orvo::capture::live_zoom {

namespace {

constexpr double kThumbMaxWidth = 620, kThumbMaxHeight = 370;

double ease(Tick d) {
    const double p = std::clamp(d.to_seconds() / 0.3, 0.0, 1.0);
    return p * p * (3 - 2 * p);
}

Zoom fitted(double x, double y, double scale) { return Zoom{x, y, scale}.fit_to_source(); }

}  // namespace

Zoom Shot::pose(Tick t) const {
    const Tick release = released.value_or(t);
    const double h = ease(t.min(release) - start);
    const Zoom in = fitted(0.5 + (target.x - 0.5) * h, 0.5 + (target.y - 0.5) * h, 1 + (target.scale - 1) * h);
    if (!released || t < *released) return in;
    const double o = ease(t - *released);
    return fitted(in.x + (0.5 - in.x) * o, in.y + (0.5 - in.y) * o, in.scale + (1 - in.scale) * o);
}

struct LiveZoom::State {
    std::mutex mutex;
    std::optional<platform::ScreenFrame> latest;
    std::vector<Shot> shots;
    std::shared_ptr<pointer::Geometry> geometry;
    HostClock clock;

    // Take time now; none without a take or before its first frame.
    std::optional<Tick> now() const {
        if (!geometry) return std::nullopt;
        const auto first = geometry->first_screen_host_time.get();
        if (!first) return std::nullopt;
        return take_time(std::max(clock(), *first), *first);
    }
};

LiveZoom::LiveZoom(std::uint32_t panel_window, std::optional<std::uint32_t> second_window, HostClock clock)
    : panel_window_(panel_window), second_window_(second_window), state_(std::make_shared<State>()) {
    state_->clock = clock;
}

void LiveZoom::attach(std::shared_ptr<pointer::Geometry> geometry) {
    std::optional<platform::ScreenFrame> dropped;
    std::lock_guard lock(state_->mutex);
    dropped = std::exchange(state_->latest, std::nullopt);
    state_->shots.clear();
    state_->geometry = std::move(geometry);
}

void LiveZoom::offer(platform::ScreenFrame frame) {
    std::optional<platform::ScreenFrame> previous;
    std::lock_guard lock(state_->mutex);
    previous = std::exchange(state_->latest, std::move(frame));
}

void LiveZoom::set_picking(bool picking) {
    std::lock_guard lock(state_->mutex);
    if (state_->geometry) state_->geometry->picking.store(picking);
}

std::optional<pointer::Rect> LiveZoom::bounds() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->geometry) return std::nullopt;
    std::lock_guard rect(state_->geometry->capture_rect.mutex);
    return state_->geometry->capture_rect.value;
}

bool LiveZoom::select(double x, double y, double width, double height) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    if (!(x + width <= 1.000001 && y + height <= 1.000001 && width > 0 && height > 0 && x >= 0 && y >= 0)) {
        return false;
    }
    const double scale = std::min(4.0, std::max(1.0, 1 / std::max(width, height)));
    const Zoom target = fitted(x + width / 2, y + height / 2, scale);

    std::lock_guard lock(state_->mutex);
    const auto now = state_->now();
    if (!now) return false;
    if (!state_->shots.empty()) {
        const Shot& last = state_->shots.back();
        if (!last.released) return false;
        if (*now < *last.released + kShotEase) return false;
    }
    state_->shots.push_back(Shot{std::nullopt, *now, target});
    return true;
}

void LiveZoom::release() {
    std::lock_guard lock(state_->mutex);
    const auto now = state_->now();
    if (now && !state_->shots.empty() && !state_->shots.back().released) state_->shots.back().released = *now;
}

std::optional<Thumbnail> LiveZoom::thumbnail(const std::optional<ThumbnailKey>& shown) const {
    Zoom pose;
    platform::ScreenFrame frame;
    {
        std::lock_guard lock(state_->mutex);
        const auto now = state_->now();
        if (!now || state_->shots.empty()) return std::nullopt;
        const Shot& last = state_->shots.back();
        if (last.released && *now >= *last.released + kShotEase) return std::nullopt;
        pose = last.pose(*now);
        if (!state_->latest) return std::nullopt;
        frame = *state_->latest;
    }
    Thumbnail out;
    out.key = ThumbnailKey{pose.x, pose.y, pose.scale, frame.host_time_ns};
    if (shown && *shown == out.key) return out;

    const std::uint32_t W = frame.width, H = frame.height;
    if (!has_pixels(frame) || !std::isfinite(pose.scale) || pose.scale < 1) return std::nullopt;
    const double k = std::min(kThumbMaxWidth / W, kThumbMaxHeight / H);
    const auto tw = static_cast<std::uint32_t>(std::max(std::round(W * k), 1.0));
    const auto th = static_cast<std::uint32_t>(std::max(std::round(H * k), 1.0));

    // The part of the picture the pose shows: 1/scale of it around the pose's centre.
    auto span = [&](double centre, std::uint32_t size, std::uint32_t* from) {
        const double length = size / pose.scale;
        const auto count = static_cast<std::uint32_t>(std::clamp(std::round(length), 1.0, double(size)));
        const double first = std::round(centre * size - length / 2);
        *from = static_cast<std::uint32_t>(std::clamp(first, 0.0, double(size - count)));
        return count;
    };
    std::uint32_t x0 = 0, y0 = 0;
    const std::uint32_t cw = span(pose.x, W, &x0), ch = span(pose.y, H, &y0);

    platform::RgbaImage image{tw, th, std::vector<std::uint8_t>(std::size_t{tw} * th * 4)};
    platform::PixelScaler scaler(cw, ch, tw, th);
    scaler.scale(frame.pixels.data() + y0 * frame.stride + std::size_t{x0} * 4, frame.stride, image.rgba.data(),
                 std::size_t{tw} * 4);
    bgrx_to_rgba(image.rgba);
    out.image = std::move(image);
    return out;
}

std::vector<Shot> LiveZoom::finish() {
    std::optional<platform::ScreenFrame> dropped;
    std::lock_guard lock(state_->mutex);
    dropped = std::exchange(state_->latest, std::nullopt);
    state_->geometry.reset();
    return std::exchange(state_->shots, {});
}

std::expected<std::vector<core::ZoomKeyframe>, core::Error> keyframes(std::span<const core::Event> events,
                                                                     const core::AutoZoomSettings& settings,
                                                                     Tick duration, std::span<const Shot> shots) {
    std::vector<core::ZoomKeyframe> out;
    auto push = [&](const core::ZoomKeyframe& k) {
        if (!out.empty() && out.back().at == k.at) out.pop_back();
        out.push_back(k);
    };
    // The automatic plan of the events in [a, b).
    auto gap = [&](Tick a, Tick b) -> std::expected<void, core::Error> {
        if (a >= b) return {};
        auto planner = core::timeline::ZoomActivity::with_settings(b - a, settings);
        if (!planner) return std::unexpected(std::move(planner.error()));
        for (const core::Event& e : events) {
            if (e.at < a || e.at >= b) continue;
            core::Event moved = e;
            moved.at = e.at - a;
            planner->observe_event(moved);
        }
        for (core::ZoomKeyframe k : planner->keyframes(core::Crop{})) {
            k.at = k.at + a;
            if (const Tick* click = k.target.as_click()) k.target = core::ZoomTarget::click(*click + a);
            push(k);
        }
        return {};
    };

    Tick c = Tick::zero();
    for (const Shot& shot : shots) {
        const Tick e = shot.start;
        if (e >= duration) break;
        const Tick f = (e - kShotEase).max(c);
        if (auto planned = gap(c, f); !planned) return std::unexpected(std::move(planned.error()));
        if (!out.empty() && out.back().at < f && out.back().scale > 1) {
            core::ZoomKeyframe held = out.back();
            held.at = f;
            out.push_back(held);
        }
        Tick g = duration, h = duration;
        if (shot.released) {
            g = (*shot.released + kShotEase).min(duration);
            h = *shot.released;
        }
        const Tick l = h.min(g);
        const Tick m = (e + kShotEase).min(l);
        std::optional<Tick> previous;
        for (Tick t : {e, m, l, g}) {
            if (previous && *previous == t) continue;
            previous = t;
            const Zoom pose = shot.pose(t);
            push(core::ZoomKeyframe{false, t, pose.scale, core::ZoomTarget::point({pose.x, pose.y})});
        }
        c = g;
    }
    if (auto planned = gap(c, duration); !planned) return std::unexpected(std::move(planned.error()));
    return out;
}

}  // namespace orvo::capture::live_zoom
