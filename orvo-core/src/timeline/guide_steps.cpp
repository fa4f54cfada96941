#include "orvo_core/timeline/guide_steps.hpp"

#include "orvo_core/timeline/project.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvo::core::timeline {
namespace {

constexpr Tick kDoubleClickGap{114'307'200'000};  // 450 ms
constexpr Tick kClickEffect{76'204'800'000};      // 300 ms
constexpr Tick kSceneOpening{88'905'600'000};     // 350 ms
constexpr Tick kOneTick{1};
constexpr double kDoubleClickDistance = 0.025;

bool double_click(const ClickAt& previous, const ClickAt& click) {
    return click.at - previous.at <= kDoubleClickGap && previous.button == click.button &&
           std::hypot(click.position.x - previous.position.x, click.position.y - previous.position.y) <=
               kDoubleClickDistance;
}

StepKind click_kind(const std::optional<MouseButton>& button) {
    return button == MouseButton::right ? StepKind::RightClick : StepKind::Click;
}

}  // namespace

Text step_title(StepKind kind) {
    switch (kind) {
        case StepKind::Click: return {"Натискання", "Click"};
        case StepKind::RightClick: return {"Правий клік", "Right-click"};
        case StepKind::Annotation: return {"Малюнок на екрані", "Screen annotation"};
        case StepKind::SceneOpening: break;
    }
    return {"Початок сцени", "Scene opening"};
}

std::string guide_timecode(Tick t) {
    const std::int64_t ms = std::max<std::int64_t>(0, t.to_units_floor(1000));
    const std::int64_t seconds = ms / 1000;
    if (ms < 3'600'000) return fmt::format("{:02}:{:02}.{:03}", seconds / 60, seconds % 60, ms % 1000);
    return fmt::format("{}:{:02}:{:02}.{:03}", seconds / 3600, seconds / 60 % 60, seconds % 60, ms % 1000);
}

std::vector<SuggestedStep> Project::suggested_steps() const {
    std::vector<SuggestedStep> out;
    const Trim window = manifest.trim.value_or(Trim{Tick::zero(), manifest.duration});
    const std::vector<InkStroke>& strokes = *manifest.ink;
    auto scenes = manifest.scenes_in(window.start, window.end);
    std::vector<SuggestedStep> steps;
    while (out.size() < kMaxSuggestedSteps) {
        const std::optional<Scene> scene = scenes.next();
        if (!scene) break;
        const Tick s = scene->range.start;
        const Tick e = scene->range.end;
        steps.clear();

        std::optional<ClickAt> previous;
        for (const ClickAt click : clicks_in(s, e)) {
            if (previous && double_click(*previous, click)) steps.pop_back();
            if (!steps.empty()) steps.back().at = steps.back().at.min(click.at - kOneTick);
            steps.push_back({(click.at + kClickEffect.min(e - click.at)).min(e - kOneTick), click_kind(click.button)});
            previous = click;
            if (steps.size() > kMaxSuggestedSteps) break;
        }

        if (!manifest.style.hide_ink) {
            // Strokes are ordered by their first point and by their end.
            auto it = std::partition_point(strokes.begin(), strokes.end(),
                                           [&](const InkStroke& k) { return k.end <= s; });
            std::optional<Tick> last_drawing;
            for (; it != strokes.end(); ++it) {
                if (it->points->empty()) continue;  // a prepared list has none
                if (!(it->points->front().at < e)) break;
                const Tick release = it->released_at.value_or(it->end);
                if (release <= s) continue;
                const Tick at = release.min(e) - kOneTick;
                if (last_drawing == at) continue;
                steps.push_back({at, StepKind::Annotation});
                last_drawing = at;
            }
        }

        if (steps.empty()) steps.push_back({s + ((e - s) / 2).min(kSceneOpening), StepKind::SceneOpening});

        std::stable_sort(steps.begin(), steps.end(),
                         [](const SuggestedStep& a, const SuggestedStep& b) { return a.at < b.at; });
        for (std::size_t i = 0; i < steps.size() && out.size() < kMaxSuggestedSteps; ++i) {
            if (i > 0 && steps[i].at == steps[i - 1].at) continue;
            out.push_back(steps[i]);
        }
    }
    return out;
}

}  // namespace orvo::core::timeline
