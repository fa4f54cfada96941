#include "orvo_core/edit_model.hpp"

#include "orvo_core/rule_messages.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core {
namespace {

constexpr std::size_t kMaxCuts = 4096;
constexpr std::size_t kMaxScenes = 4096;

Scene generated_span(Tick start, Tick end) {
    Scene s;
    s.bounds = Trim{start, end};
    s.range = Trim{start, end};
    return s;  // cut, automatic sound, 400 ms, pointer shown
}

Tick length_of(const Trim& t) { return t.end - t.start; }

// Weight of a transition half: 1 at the cut, falling linearly to 0 over d seconds.
double transition_weight(double seconds_from_cut, double d) {
    double w = 1.0 - seconds_from_cut / d;
    // NaN (a zero-length half at the cut) stays NaN and counts as no blend.
    if (w < 0.0) return 0.0;
    if (w > 1.0) return 1.0;
    return w;
}

// The smallest weight that does not round to 0 as a 32-bit float.
const double kMinWeight = std::ldexp(1.0, -150);

SceneBlend blend_of(Transition transition, double w, Tick peer) {
    switch (transition) {
        case Transition::cross_dissolve: {
            float v = static_cast<float>(w) * 0.5f;
            float amount = (3.0f - 2.0f * v) * v * v;
            return SceneBlend{SceneBlend::Dissolve{amount, peer}};
        }
        case Transition::fade_black:
            return SceneBlend{SceneBlend::Fade{-static_cast<float>(w)}};
        case Transition::fade_white:
            return SceneBlend{SceneBlend::Fade{static_cast<float>(w)}};
        case Transition::cut:
            break;
    }
    return SceneBlend{};
}

}  // namespace

Trim EditView::window() const { return trim ? *trim : Trim{Tick{0}, duration}; }

EditView::KeptSpans::KeptSpans(const EditView& edit, Tick low, Tick high)
    : splits_(edit.splits), removed_(edit.removed), scenes_(edit.scenes), low_(low), high_(high), cursor_(low) {}

// Finds the next kept gap of the older form between removed intervals.
bool EditView::KeptSpans::next_gap() {
    const auto removed = removed_;
    while (index_ < removed.size()) {
        const Trim& r = removed[index_++];
        if (!(r.end > low_ && r.start < high_)) continue;
        const Tick from = cursor_;
        cursor_ = r.end;
        if (from < r.start) {
            gap_start_ = from;
            gap_end_ = r.start;
            return true;
        }
    }
    if (tail_done_) return false;
    tail_done_ = true;
    if (cursor_ < high_) {
        gap_start_ = cursor_;
        gap_end_ = high_;
        return true;
    }
    return false;
}

std::optional<Scene> EditView::KeptSpans::next() {
    if (!scenes_.empty()) {
        while (index_ < scenes_.size()) {
            const Scene& scene = scenes_[index_++];
            Tick s = scene.range.start.max(low_);
            Tick e = scene.range.end.min(high_);
            if (s < e) {
                Scene kept = scene;
                kept.range = Trim{s, e};
                return kept;
            }
        }
        return std::nullopt;
    }
    if (!in_gap_) {
        if (!next_gap()) return std::nullopt;
        in_gap_ = true;
        // The cut points strictly inside the gap.
        const auto splits = splits_;
        split_next_ = static_cast<std::size_t>(std::upper_bound(splits.begin(), splits.end(), gap_start_) - splits.begin());
        split_end_ = static_cast<std::size_t>(std::lower_bound(splits.begin(), splits.end(), gap_end_) - splits.begin());
    }
    if (split_next_ < split_end_) {
        Tick p = splits_[split_next_++];
        Scene piece = generated_span(gap_start_, p);
        gap_start_ = p;
        return piece;
    }
    in_gap_ = false;
    return generated_span(gap_start_, gap_end_);
}

std::vector<Scene> EditView::all_scenes() const {
    std::vector<Scene> out;
    auto spans = scenes_in(Tick{0}, duration);
    while (auto s = spans.next()) out.push_back(std::move(*s));
    return out;
}

std::optional<Trim> EditView::segment_at(Tick t) const {
    const Trim w = window();
    auto spans = scenes_in(w.start, w.end);
    while (auto s = spans.next()) {
        if (s->range.start <= t && t < s->range.end) return s->range;
    }
    return std::nullopt;
}

Tick EditView::output_time(Tick t) const {
    const Trim w = window();
    auto spans = scenes_in(w.start, w.end);
    Tick acc{0};
    std::optional<std::pair<Tick, Tick>> next_after;  // (source start, output start)
    std::optional<std::pair<Tick, Tick>> last_end;    // (source end, output end)
    while (auto s = spans.next()) {
        const Trim& r = s->range;
        if (r.start <= t && t < r.end) return acc + (t - r.start);
        const Tick length = length_of(r);
        if (r.start > t && (!next_after || r.start < next_after->first)) next_after = {r.start, acc};
        if (!last_end || r.end > last_end->first) last_end = {r.end, acc + length};
        acc = acc + length;
    }
    if (next_after) return next_after->second;
    if (last_end) return last_end->second;
    return Tick{0};
}

Tick EditView::source_time(Tick o) const {
    const Trim w = window();
    auto spans = scenes_in(w.start, w.end);
    Tick rest = o.max(Tick{0});
    std::optional<Tick> last_end;
    while (auto s = spans.next()) {
        const Tick length = length_of(s->range);
        if (rest < length) return s->range.start + rest;
        rest = rest - length;
        last_end = s->range.end;
    }
    return last_end ? *last_end : w.start;
}

Tick EditView::edited_duration() const {
    const Trim w = window();
    auto spans = scenes_in(w.start, w.end);
    Tick total{0};
    while (auto s = spans.next()) total = total + length_of(s->range);
    return total;
}

SceneBlend blend_in_scene(Tick t, const Scene& current, std::optional<Tick> previous_end, const Scene* following) {
    const Scene& S = current;
    const double half = length_of(S.range).to_seconds() * 0.5;

    if (previous_end) {
        const double d = std::min(half, S.transition_ms / 2000.0);
        const double weight = transition_weight((t - S.range.start).to_seconds(), d);
        if (weight > kMinWeight && S.transition != Transition::cut) {
            return blend_of(S.transition, weight, *previous_end - Tick{1});
        }
    }
    if (!following) return SceneBlend{};
    const Scene& N = *following;
    const double d = std::min(half, N.transition_ms / 2000.0);
    const double weight = transition_weight((S.range.end - t).to_seconds(), d);
    if (!(weight > kMinWeight) || N.transition == Transition::cut) return SceneBlend{};
    return blend_of(N.transition, weight, N.range.start);
}

SceneBlend EditView::scene_blend(Tick t) const {
    if (scenes.empty()) return SceneBlend{};
    const Trim w = window();
    auto spans = scenes_in(w.start, w.end);
    std::optional<Tick> previous_end;
    std::optional<Scene> current;
    while (auto s = spans.next()) {
        if (s->range.start <= t && t < s->range.end) {
            current = std::move(s);
            break;
        }
        previous_end = s->range.end;
    }
    if (!current) return SceneBlend{};
    const std::optional<Scene> following = spans.next();
    return blend_in_scene(t, *current, previous_end, following ? &*following : nullptr);
}

std::expected<void, Error> EditView::validate_edit() const {
    const auto fail = [](std::string_view message) { return std::unexpected(Error::invalid(message)); };
    if (auto r = window().validate(duration); !r) return r;
    if (splits.size() + removed.size() > kMaxCuts) return fail(messages::timeline_cuts);
    for (Tick p : splits) {
        if (!(Tick{0} < p && p < duration)) return fail(messages::timeline_cuts);
    }
    for (std::size_t i = 1; i < splits.size(); ++i) {
        if (!(splits[i - 1] < splits[i])) return fail(messages::timeline_cuts);
    }
    for (std::size_t i = 1; i < removed.size(); ++i) {
        if (removed[i].start < removed[i - 1].end) return fail(messages::timeline_cuts);
    }
    for (const Trim& r : removed) {
        if (auto v = r.validate(duration); !v) return v;
    }
    if (!scenes.empty()) {
        if (!splits.empty() || !removed.empty() || scenes.size() > kMaxScenes) return fail(messages::scene_list);
        for (const Scene& s : scenes) {
            if (auto v = s.validate(duration); !v) return v;
        }
        std::vector<Trim> bounds;
        bounds.reserve(scenes.size());
        for (const Scene& s : scenes) bounds.push_back(s.bounds);
        std::sort(bounds.begin(), bounds.end(), [](const Trim& a, const Trim& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < bounds.size(); ++i) {
            if (bounds[i - 1].end > bounds[i].start) return fail(messages::overlapping_scenes);
        }
    }
    const Trim w = window();
    if (!scenes_in(w.start, w.end).next()) return fail(messages::no_segment);
    return {};
}

}  // namespace orvo::core
