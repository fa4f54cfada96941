#include "orvo_core/timeline/scene_index.hpp"

#include "orvo_core/timeline/time_index.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace orvo::core::timeline {

SceneIndex SceneIndex::build(const EditView& edit) {
    SceneIndex index;
    // The older form of cut points has no transitions, so it keeps no spans here.
    if (!edit.scenes.empty()) {
        const Trim w = edit.window();
        auto spans = edit.scenes_in(w.start, w.end);
        while (auto s = spans.next()) index.kept_.push_back(std::move(*s));
    }
    const std::vector<Scene>& kept = index.kept_;
    std::vector<std::uint32_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return kept[a].range.start < kept[b].range.start; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (kept[order[k]].range.start < kept[order[k - 1]].range.end) index.disjoint_ = false;
    }
    if (index.disjoint_) {
        index.starts_.reserve(order.size());
        for (const std::uint32_t i : order) index.starts_.push_back(kept[i].range.start);
        index.by_start_ = std::move(order);
    }

    std::vector<Trim> hidden;
    for (const Scene& s : edit.scenes) {
        if (s.hide_cursor && s.range.start < s.range.end) hidden.push_back(s.range);
    }
    std::sort(hidden.begin(), hidden.end(), [](const Trim& a, const Trim& b) { return a.start < b.start; });
    for (const Trim& r : hidden) {
        if (!index.hidden_.empty() && r.start <= index.hidden_.back().end) {
            index.hidden_.back().end = index.hidden_.back().end.max(r.end);
        } else {
            index.hidden_.push_back(r);
        }
    }
    return index;
}

std::size_t SceneIndex::kept_at(Tick t) const {
    if (!disjoint_) {
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (kept_[i].range.start <= t && t < kept_[i].range.end) return i;
        }
        return kept_.size();
    }
    // Disjoint spans: only the last one starting at or before t can hold it.
    const std::size_t p = count_at_or_before(std::span<const Tick>(starts_), t, [](Tick s) { return s; });
    if (p == 0) return kept_.size();
    const std::size_t i = by_start_[p - 1];
    return t < kept_[i].range.end ? i : kept_.size();
}

SceneBlend SceneIndex::blend_at(Tick t) const {
    const std::size_t i = kept_at(t);
    if (i == kept_.size()) return SceneBlend{};
    const std::optional<Tick> previous_end = i > 0 ? std::optional<Tick>(kept_[i - 1].range.end) : std::nullopt;
    const Scene* following = i + 1 < kept_.size() ? &kept_[i + 1] : nullptr;
    return blend_in_scene(t, kept_[i], previous_end, following);
}

bool SceneIndex::hides_cursor(Tick t) const {
    const std::size_t p = count_at_or_before(std::span<const Trim>(hidden_), t, [](const Trim& r) { return r.start; });
    return p > 0 && t < hidden_[p - 1].end;
}

}  // namespace orvo::core::timeline
