#include "orvo_capture/target.hpp"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace orvo::capture {

namespace {

using Kind = ContentFilter::Kind;

std::expected<ResolvedTarget, Error> resolve_window(std::uint32_t number, const Snapshot& snapshot) {
    auto it = std::find_if(snapshot.windows.begin(), snapshot.windows.end(),
                           [&](const SnapshotWindow& w) { return w.number == number && w.on_screen; });
    if (it == snapshot.windows.end()) return std::unexpected(Error(Fault::WindowNotVisible));
    ResolvedTarget r;
    r.filter.kind = Kind::window;
    r.filter.window = number;
    r.filter.origin = snapshot.origin;
    r.frame = it->frame;
    r.source = {CapturedSource::Kind::window, number};
    r.zoom_panel_excluded = true;
    return r;
}

bool contains(const std::vector<std::int32_t>& pids, std::int32_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool window_owned_by(const SnapshotWindow& w, std::int32_t pid) { return w.pid && *w.pid == pid; }

std::expected<ResolvedTarget, Error> resolve_display(std::uint32_t display_id, const CaptureTarget::Region* region,
                                                     const Snapshot& snapshot, const Exclusions& ex) {
    const SnapshotDisplay* display = snapshot.display(display_id);
    if (display == nullptr) return std::unexpected(Error(Fault::DisplayUnavailable));
    ResolvedTarget r;
    r.frame = display->frame;
    if (region != nullptr) {
        const double x = region->x, y = region->y, w = region->width, h = region->height;
        if (region->width < 2 || region->height < 2 || x + w > display->frame.width || y + h > display->frame.height) {
            return std::unexpected(Error(Fault::RegionOutsideDisplay));
        }
        r.frame = {display->frame.x + x, display->frame.y + y, w, h};
        r.region = Rect{x, y, w, h};
    }

    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    std::vector<std::int32_t> apps;  // the applications to leave out
    for (const SnapshotApplication& a : snapshot.applications) {
        if ((ex.hide_own_windows && a.pid == self) || (ex.overlay && a.pid == ex.overlay->pid)) apps.push_back(a.pid);
    }

    std::optional<std::uint32_t> region_guide;
    if (!ex.hide_own_windows) {
        for (const SnapshotWindow& w : snapshot.windows) {
            if (w.title == kRegionGuideTitle && window_owned_by(w, self)) {
                region_guide = w.number;
                break;
            }
        }
    }

    bool overlay_listed = true;
    if (ex.overlay && !contains(apps, ex.overlay->pid)) {
        if (snapshot.window(ex.overlay->window) == nullptr) return std::unexpected(Error(Fault::OverlayNotExcludable));
        overlay_listed = false;
    }
    const bool self_listed = contains(apps, self);
    const bool zoom_panel_listed = ex.zoom_panel_window && snapshot.window(*ex.zoom_panel_window) != nullptr;
    r.zoom_panel_excluded = (self_listed && overlay_listed && !region_guide) || zoom_panel_listed;

    r.filter.display = display_id;
    r.filter.point_pixel_scale = display->point_pixel_scale;
    r.filter.origin = snapshot.origin;
    if (!overlay_listed || region_guide || (ex.zoom_panel_window && !self_listed)) {
        r.filter.kind = Kind::display_excluding_windows;
        for (const SnapshotWindow& w : snapshot.windows) {
            const bool excluded = (ex.zoom_panel_window && w.number == *ex.zoom_panel_window) ||
                                  (region_guide && w.number == *region_guide) ||
                                  (ex.overlay && (w.number == ex.overlay->window || window_owned_by(w, ex.overlay->pid))) ||
                                  (ex.hide_own_windows && window_owned_by(w, self));
            if (excluded) r.filter.excluded_windows.push_back(w.number);
        }
    } else if (!apps.empty()) {
        r.filter.kind = Kind::display_excluding_applications;
        r.filter.excluded_applications = std::move(apps);
    } else {
        r.filter.kind = Kind::display_excluding_windows;
    }
    r.source = {CapturedSource::Kind::display, display_id};
    return r;
}

std::uint32_t even_side(double side) {
    // round() takes halves away from zero; the half side is clamped before
    // doubling, which wraps as unsigned arithmetic does.
    const double half = std::round(side / 2.0);
    if (!(half > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(half, 4294967295.0)) * 2u;
}

}  // namespace

std::expected<ResolvedTarget, Error> resolve_in(const CaptureTarget& target, const Snapshot& snapshot,
                                                const Exclusions& exclusions) {
    if (const auto* w = std::get_if<CaptureTarget::Window>(&target.value)) return resolve_window(w->number, snapshot);
    if (const auto* r = std::get_if<CaptureTarget::Region>(&target.value)) {
        return resolve_display(r->display, r, snapshot, exclusions);
    }
    if (const auto* d = std::get_if<CaptureTarget::Display>(&target.value)) {
        return resolve_display(d->id, nullptr, snapshot, exclusions);
    }
    return resolve_display(snapshot.main_display, nullptr, snapshot, exclusions);
}

std::pair<std::uint32_t, std::uint32_t> capture_pixel_size(double width, double height, float point_pixel_scale,
                                                            core::CaptureQuality quality) {
    const double limit = core::max_long_side(quality);
    const double longer = std::max(width, height);
    const double s = longer > 0 ? std::min(static_cast<double>(point_pixel_scale), limit / longer)
                                : static_cast<double>(point_pixel_scale);
    return {even_side(width * s), even_side(height * s)};
}

}  // namespace orvo::capture
