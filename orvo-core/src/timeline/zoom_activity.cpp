#include "orvo_core/timeline/zoom_activity.hpp"

#include "orvo_core/timeline/presenter_ranges.hpp"
#include "orvo_core/timeline/project.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core::timeline {
namespace {

constexpr Tick kBinFloor{50'803'200'000};       // 0.2 s
constexpr Tick kClusterGap{190'512'000'000};    // 0.75 s
constexpr Tick kTypingSettle{152'409'600'000};  // 0.6 s
constexpr Tick kWindowLead{63'504'000'000};     // 0.25 s
constexpr std::int64_t kMaxBins = 16384;
constexpr double kCalmMove = 0.008;
constexpr double kTypingMove = 0.06;
constexpr double kMargin = 0.18;
constexpr double kKeepShare = 0.6;

bool in_unit_range(double v) { return v >= 0.0 && v <= 1.0; }  // false for NaN
bool in_unit_range(Point p) { return in_unit_range(p.x) && in_unit_range(p.y); }

bool valid_region(const ClickRegion& r) {
    return in_unit_range(r.lo) && in_unit_range(r.hi) && r.hi.x > r.lo.x && r.hi.y > r.lo.y;
}

Tick milliseconds(std::uint16_t ms) { return Tick::from_units(ms, 1000); }

double seconds(Tick d) { return static_cast<double>(d.value) / static_cast<double>(Tick::TICKS_PER_SECOND); }

struct Box {
    Point lo, hi;
    void join(Point a, Point b) {
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y)};
    }
};

// The crop's part of the source frame.
struct CropFrame {
    Point origin;
    Point size;
    Point centre() const { return {origin.x + size.x / 2.0, origin.y + size.y / 2.0}; }
    double relative_x(double x) const { return std::clamp((x - origin.x) / size.x, 0.0, 1.0); }
    double relative_y(double y) const { return std::clamp((y - origin.y) / size.y, 0.0, 1.0); }
};

// Appends a key, or moves the second of a pair of equal keys to it, so a hold
// stays two keys however long it lasts.
void add_key(std::vector<ZoomKeyframe>& out, ZoomTarget target, Tick at, double scale) {
    const std::size_t n = out.size();
    if (n >= 2 && out[n - 1].scale == scale && out[n - 2].scale == scale && out[n - 1].target == target &&
        out[n - 2].target == target) {
        out[n - 1].at = at;
        return;
    }
    out.push_back(ZoomKeyframe{false, at, scale, target});
}

}  // namespace

ZoomActivity::ZoomActivity(Tick duration, AutoZoomSettings settings)
    : settings_(settings), duration_(duration) {
    bin_size_ = kBinFloor.max(Tick{duration.max(Tick::zero()).value / kMaxBins + 1});
}

std::expected<ZoomActivity, Error> ZoomActivity::with_settings(Tick duration, AutoZoomSettings settings) {
    if (auto ok = settings.validate(); !ok) return std::unexpected(ok.error());
    return ZoomActivity(duration, settings);
}

void ZoomActivity::observe_event(const Event& event) {
    observe_input(event.at, event.kind, event.click_region, event.position);
}

void ZoomActivity::observe(Tick at, EventKind kind, Point position) {
    observe_input(at, kind, std::nullopt, position);
}

void ZoomActivity::observe_input(Tick t, EventKind kind, const std::optional<ClickRegion>& click_region, Point p) {
    if (t < Tick::zero() || t >= duration_ || !in_unit_range(p)) return;
    const bool settling = typing_at_ && t - *typing_at_ < kTypingSettle;
    ZoomTarget target = ZoomTarget::point(p);
    switch (kind) {
        case EventKind::ink_cursor:
        case EventKind::leave: last_position_.reset(); return;
        case EventKind::typing: typing_at_ = t; break;
        case EventKind::scroll:
        case EventKind::click:
            typing_at_.reset();
            last_position_ = p;
            if (kind == EventKind::click) target = ZoomTarget::click(t);
            break;
        case EventKind::move: {
            const double threshold = settling ? kTypingMove : kCalmMove;
            const bool known = last_position_.has_value();
            if (known && std::max(std::abs(p.x - last_position_->x), std::abs(p.y - last_position_->y)) < threshold) {
                return;
            }
            last_position_ = p;
            // A move only extends activity that something else started.
            if (bins_.empty() || bins_.back().hold_end + kClusterGap < t || (!known && settling)) return;
            typing_at_.reset();
            break;
        }
    }

    if (bins_.empty() || bins_.back().hold_end + kClusterGap < t) {
        cluster_floor_ = t + kClusterGap;
        region_.reset();
    }
    if (kind == EventKind::typing || kind == EventKind::scroll) {
        region_.reset();
    } else if (kind == EventKind::click) {
        if (click_region && valid_region(*click_region)) {
            region_ = Region{click_region->lo, click_region->hi,
                             t + milliseconds(std::max<std::uint16_t>(settings_.mouse_hold_ms, 750))};
        } else {
            region_.reset();
        }
    }

    Box extent{p, p};
    if (region_ && t <= region_->until) extent.join(region_->lo, region_->hi);
    const Tick hold = milliseconds(kind == EventKind::typing ? settings_.typing_hold_ms : settings_.mouse_hold_ms);
    const Tick hold_end = cluster_floor_.max(t + hold);

    if (!bins_.empty() && bins_.back().first.value / bin_size_.value == t.value / bin_size_.value) {
        ActivityBin& bin = bins_.back();
        Box box{bin.lo, bin.hi};
        box.join(extent.lo, extent.hi);
        bin.lo = box.lo;
        bin.hi = box.hi;
        bin.last = t;
        bin.hold_end = hold_end;
        bin.latest_lo = extent.lo;
        bin.latest_hi = extent.hi;
        bin.target = target;
    } else {
        bins_.push_back(ActivityBin{target, t, t, hold_end, extent.lo, extent.hi, extent.lo, extent.hi});
    }
}

std::vector<ZoomKeyframe> ZoomActivity::keyframes(const Crop& crop) const {
    std::vector<ZoomKeyframe> out;
    if (settings_.max_scale_percent == 100 || bins_.empty()) return out;
    const CropFrame frame{{crop.left / 100.0, crop.top / 100.0},
                          {1.0 - (crop.left + crop.right) / 100.0, 1.0 - (crop.top + crop.bottom) / 100.0}};
    const ZoomTarget rest = ZoomTarget::point(frame.centre());
    const double largest = settings_.max_scale_percent / 100.0;

    std::size_t next = 0;
    while (next < bins_.size()) {
        std::size_t stop = next + 1;
        while (stop < bins_.size() && bins_[stop].first <= bins_[stop - 1].hold_end + kClusterGap) ++stop;
        const auto first = bins_.begin() + static_cast<std::ptrdiff_t>(next);
        const auto last = bins_.begin() + static_cast<std::ptrdiff_t>(stop);
        const Tick start = first->first;
        const Tick end = (last - 1)->hold_end;
        next = stop;

        add_key(out, rest, start, 1.0);
        Tick u = (start + kClusterGap).min(duration_);
        ZoomTarget current = rest;
        std::optional<double> previous_scale;
        Point placement;
        double s = 1.0;
        for (bool opening = true;; opening = false) {
            const Tick begin = opening ? start : u - bin_size_ - kWindowLead;
            const Tick finish = u + bin_size_;
            const auto held = std::partition_point(first, last, [&](const ActivityBin& b) { return b.last < begin; });
            const auto in = std::partition_point(first, last, [&](const ActivityBin& b) { return b.first <= finish; });
            const ActivityBin& anchor = held == first ? *first : *(held - 1);
            Box box{anchor.latest_lo, anchor.latest_hi};
            for (auto b = held; b < in; ++b) box.join(b->lo, b->hi);

            const Point lo{frame.relative_x(box.lo.x), frame.relative_y(box.lo.y)};
            const Point hi{frame.relative_x(box.hi.x), frame.relative_y(box.hi.y)};
            const double m = std::max(hi.x - lo.x, hi.y - lo.y);
            s = std::min(largest, std::max(1.0, 1.0 / (m + kMargin)));
            const double half = 0.5 / s;
            const auto keeps = [&](double low, double high, double place) {
                const bool low_ok = place <= half || low >= place - kKeepShare * half;
                const bool high_ok = place >= 1.0 - half || high <= place + kKeepShare * half;
                return low_ok && high_ok;
            };
            const bool keep = previous_scale && s == *previous_scale && keeps(lo.x, hi.x, placement.x) &&
                              keeps(lo.y, hi.y, placement.y);
            if (!keep) {
                const Point c{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0};
                if (box.lo == box.hi) {
                    // The latest bin that counts (there is one: the window holds the cluster's first bin).
                    current = (in - 1)->target;
                } else {
                    current = ZoomTarget::point({frame.origin.x + frame.size.x * c.x, frame.origin.y + frame.size.y * c.y});
                }
                placement = {std::clamp(c.x, half, 1.0 - half), std::clamp(c.y, half, 1.0 - half)};
                previous_scale = s;
            }
            const double ramp = smoothstep(std::min(1.0, seconds(u - start) / seconds(kClusterGap)));
            add_key(out, current, u, 1.0 + (s - 1.0) * ramp);
            if (u >= end.min(duration_)) break;
            u = (u + bin_size_).min(end).min(duration_);
        }

        if (end < duration_) {
            const Tick v = (end + kClusterGap).min(duration_);
            const double f = seconds(v - end) / seconds(kClusterGap);
            if (f >= 1.0) {
                add_key(out, rest, v, 1.0);
            } else {
                add_key(out, current, v, 1.0 + (s - 1.0) * smoothstep(1.0 - f));
            }
        }
    }
    return out;
}

std::expected<std::vector<ZoomKeyframe>, Error> Project::plan_auto_zoom(const AutoZoomSettings& settings) const {
    auto planner = ZoomActivity::with_settings(manifest.duration, settings);
    if (!planner) return std::unexpected(planner.error());
    for (const Event& event : *events) planner->observe_event(event);
    return planner->keyframes(manifest.style.crop);
}

}  // namespace orvo::core::timeline
