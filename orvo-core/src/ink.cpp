#include "orvo_core/ink.hpp"

#include "orvo_core/rule_messages.hpp"
#include "rule_checks.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core {

ORVO_JSON_DEFINE(InkTool, json::enumeration<InkTool>("InkTool",
    "pen", "marker", "arrow", "rounded_rectangle", "oval", "rounded_square", "circle", "line"))

ORVO_JSON_DEFINE(InkDisappearance, json::enumeration<InkDisappearance>("InkDisappearance", "fade", "instant"))

ORVO_JSON_DEFINE(InkPoint, json::record<InkPoint>("InkPoint",
    json::required("at", &InkPoint::at),
    json::required("x", &InkPoint::x),
    json::required("y", &InkPoint::y),
    json::omittable("constrained", &InkPoint::constrained)).skip_unknown_keys())

ORVO_JSON_DEFINE(InkStroke, json::record<InkStroke>("InkStroke",
    json::required("tool", &InkStroke::tool),
    json::required("color", &InkStroke::color),
    json::required("points", &InkStroke::points),
    json::omittable("released_at", &InkStroke::released_at),
    json::required("end", &InkStroke::end)).skip_unknown_keys())

namespace {

constexpr std::size_t kMaxStrokes = 8192;
constexpr std::size_t kMaxPoints = 120'000;

bool needs_release(const std::vector<InkStroke>& strokes) {
    return std::any_of(strokes.begin(), strokes.end(), [](const InkStroke& s) { return !s.released_at; });
}

// Gives every stroke without a release one at its old end.
std::expected<void, Error> fill_releases(std::vector<InkStroke>& strokes, Tick duration) {
    for (InkStroke& s : strokes) {
        if (s.released_at) continue;
        if (duration < s.end || s.points->empty() || !(s.points->back().at < s.end)) {
            return std::unexpected(Error::invalid(messages::ink_release));
        }
        s.released_at = s.end;
        s.end = (s.end + InkStroke::fade_time()).min(duration);
    }
    return {};
}

// The checks of one released stroke that has points, against the stroke before it.
bool stroke_is_valid(const InkStroke& s, Tick duration, Tick previous_first, Tick previous_end) {
    const auto& pts = *s.points;
    const Tick first = pts.front().at;
    const Tick last = pts.back().at;
    const Tick released = s.released_at.value_or(s.end);
    if (duration < s.end) return false;
    if (s.end < released || released + InkStroke::fade_time() < s.end || s.end < previous_end) return false;
    if (released.max(first) < last) return false;
    if (first < previous_first || first.value < 0 || !(last < s.end)) return false;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].at < pts[i - 1].at) return false;
    }
    return std::all_of(pts.begin(), pts.end(), [](const InkPoint& p) { return in_unit_range(p.x) && in_unit_range(p.y); });
}

// The list checks after every stroke has a release.
std::expected<void, Error> check_strokes(std::span<const InkStroke> strokes, Tick duration) {
    if (strokes.empty()) return {};
    if (strokes.size() > kMaxStrokes) {
        return std::unexpected(Error::invalid(strokes.front().points->empty() ? messages::empty_ink_stroke
                                                                              : messages::recording_ink));
    }
    std::size_t total = 0;
    Tick previous_first = Tick::zero();
    Tick previous_end = Tick::zero();
    for (const InkStroke& s : strokes) {
        if (s.points->empty()) return std::unexpected(Error::invalid(messages::empty_ink_stroke));
        total += s.points->size();
        if (total > kMaxPoints || !stroke_is_valid(s, duration, previous_first, previous_end)) {
            return std::unexpected(Error::invalid(messages::recording_ink));
        }
        previous_first = s.points->front().at;
        previous_end = s.end;
    }
    return {};
}

}  // namespace

std::expected<void, Error> InkStroke::prepare(std::vector<InkStroke>& strokes, Tick duration) {
    if (needs_release(strokes)) {
        if (auto r = fill_releases(strokes, duration); !r) return r;
    }
    return check_strokes(strokes, duration);
}

std::expected<void, Error> InkStroke::prepare(InkStrokes& strokes, Tick duration) {
    if (needs_release(*strokes)) return prepare(strokes.mutate(), duration);
    return check_strokes(*strokes, duration);
}

std::optional<InkStroke> InkStroke::clipped(Tick span_start, Tick span_end, Tick output_start) const {
    const auto& pts = *points;
    if (!(span_start < end) || pts.empty() || !(pts.front().at < span_end)) return std::nullopt;
    auto moved = [&](Tick t) { return output_start + (t - span_start); };
    std::vector<InkPoint> kept;
    for (const InkPoint& p : pts) {
        if (!(p.at < span_end)) break;
        InkPoint q = p;
        q.at = moved(p.at.max(span_start));
        kept.push_back(q);
    }
    InkStroke out;
    out.tool = tool;
    out.color = color;
    out.points = std::move(kept);
    if (released_at) out.released_at = moved(released_at->min(span_end));
    out.end = moved(end.min(span_end));
    return out;
}

void InkStroke::finish_with_mode(Tick release, Tick limit, InkDisappearance mode) {
    released_at = release;
    end = (mode == InkDisappearance::fade ? release + fade_time() : release).min(limit);
}

float InkStroke::opacity_at(Tick t) const {
    const auto& pts = *points;
    if (!(t < end) || pts.empty() || t < pts.front().at) return 0.0f;
    const Tick fade_start = released_at.value_or(end);
    const double x = std::clamp(static_cast<double>((t - fade_start).value) / static_cast<double>(fade_time().value),
                                0.0, 1.0);
    return static_cast<float>(1.0 - (3.0 - 2.0 * x) * x * x);
}

std::span<const InkPoint> InkStroke::samples_at(Tick t) const {
    const std::span<const InkPoint> pts(*points);
    if (!(t < end)) return {};
    const auto upto = std::upper_bound(pts.begin(), pts.end(), t, [](Tick v, const InkPoint& p) { return v < p.at; });
    return pts.first(static_cast<std::size_t>(upto - pts.begin()));
}

}  // namespace orvo::core
