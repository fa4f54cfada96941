// The scene index answers as the walk over the scene list does: the blend and the pointer
// hiding at scene edges, next to them and at random times, for scene lists out of time
// order with every transition, short scenes, trims, and lists whose scenes overlap.

#include "orvo_core/timeline/scene_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orvo::core::timeline {
namespace {

Tick sec(double s) { return Tick::from_seconds(s); }

struct Fixture {
    Tick duration;
    std::optional<Trim> trim;
    std::vector<Tick> splits;
    std::vector<Scene> scenes;

    EditView view() const { return EditView{duration, trim, splits, {}, scenes}; }
};

Scene random_scene(std::mt19937_64& rng, Trim range) {
    static constexpr Transition kTransitions[] = {Transition::cut, Transition::cross_dissolve, Transition::fade_black,
                                                  Transition::fade_white};
    Scene s;
    s.range = s.bounds = range;
    s.transition = kTransitions[rng() % 4];
    s.transition_ms = static_cast<std::uint16_t>(50 + rng() % 1951);
    s.hide_cursor = rng() % 3 == 0;
    return s;
}

// Disjoint scenes with gaps between some of them, long and very short, in shuffled order.
Fixture disjoint_scenes(std::mt19937_64& rng) {
    Fixture f{sec(600), std::nullopt, {}, {}};
    std::uniform_real_distribution<double> length(0.02, 30.0), gap(0.0, 5.0);
    double at = rng() % 2 ? 0.0 : gap(rng);
    while (true) {
        const double l = rng() % 4 == 0 ? length(rng) / 100 : length(rng);
        if (at + l > 600) break;
        f.scenes.push_back(random_scene(rng, Trim{sec(at), sec(at + l)}));
        at += l + (rng() % 2 ? 0.0 : gap(rng));
    }
    std::shuffle(f.scenes.begin(), f.scenes.end(), rng);
    if (rng() % 2) {
        const double a = std::uniform_real_distribution<double>(0, 300)(rng);
        f.trim = Trim{sec(a), sec(a + std::uniform_real_distribution<double>(1, 300)(rng))};
    }
    return f;
}

// Scenes whose ranges overlap, as an unchecked list may hold.
Fixture overlapping_scenes(std::mt19937_64& rng) {
    Fixture f{sec(100), std::nullopt, {}, {}};
    std::uniform_real_distribution<double> start(0, 90), length(0.05, 10);
    for (int k = 0; k < 40; ++k) {
        const double a = start(rng);
        f.scenes.push_back(random_scene(rng, Trim{sec(a), sec(a + length(rng))}));
    }
    return f;
}

std::vector<Tick> probe_times(const Fixture& f, std::mt19937_64& rng) {
    std::vector<Tick> edges = {Tick{0}, f.duration};
    if (f.trim) edges.insert(edges.end(), {f.trim->start, f.trim->end});
    for (const Scene& s : f.scenes) edges.insert(edges.end(), {s.range.start, s.range.end});
    std::vector<Tick> out;
    for (const Tick e : edges) {
        for (const double d : {-0.1, -0.01, 0.0, 0.01, 0.1}) out.push_back(e + sec(d));
        out.insert(out.end(), {e - Tick{1}, e + Tick{1}});
    }
    for (int k = 0; k < 2000; ++k) {
        out.push_back(Tick{static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(f.duration.value + 1))});
    }
    return out;
}

bool hidden_by_walk(const Fixture& f, Tick t) {
    return std::any_of(f.scenes.begin(), f.scenes.end(),
                       [&](const Scene& s) { return s.hide_cursor && s.range.start <= t && t < s.range.end; });
}

void expect_same_as_the_walk(const Fixture& f, std::mt19937_64& rng) {
    const EditView view = f.view();
    const SceneIndex index = SceneIndex::build(view);
    std::size_t blends = 0, hidden = 0;
    for (const Tick t : probe_times(f, rng)) {
        const SceneBlend walked = view.scene_blend(t);
        ASSERT_EQ(index.blend_at(t), walked) << "at " << t.value;
        ASSERT_EQ(index.hides_cursor(t), hidden_by_walk(f, t)) << "at " << t.value;
        blends += !std::holds_alternative<SceneBlend::None>(walked.value);
        hidden += hidden_by_walk(f, t);
    }
    // The fixtures reach both answers of each question.
    if (f.scenes.size() > 4) {
        EXPECT_GT(blends, 0u);
        EXPECT_GT(hidden, 0u);
    }
}

TEST(SceneIndex, AnswersAsTheWalkOverTheSceneList) {
    std::mt19937_64 rng(203);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const Fixture f = disjoint_scenes(rng);
        ASSERT_TRUE(f.view().validate_edit().has_value()) << f.view().validate_edit().error().to_string();
        expect_same_as_the_walk(f, rng);
    }
}

TEST(SceneIndex, OverlappingScenesAnswerAsTheWalk) {
    std::mt19937_64 rng(204);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        expect_same_as_the_walk(overlapping_scenes(rng), rng);
    }
}

TEST(SceneIndex, EditsWithoutScenesHaveNoBlendOrHiding) {
    std::mt19937_64 rng(205);
    const Fixture cuts{sec(20), Trim{sec(1), sec(19)}, {sec(5), sec(10)}, {}};
    const SceneIndex index = SceneIndex::build(cuts.view());
    for (const Tick t : probe_times(cuts, rng)) {
        EXPECT_EQ(index.blend_at(t), SceneBlend{});
        EXPECT_FALSE(index.hides_cursor(t));
    }
    EXPECT_EQ(SceneIndex{}.blend_at(sec(1)), SceneBlend{});
}

}  // namespace
}  // namespace orvo::core::timeline
