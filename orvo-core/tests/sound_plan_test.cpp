#include "orvo_core/timeline/sound_plan.hpp"

#include "timeline_fixture.hpp"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

using testing::sec;

Scene scene(double a, double b, Transition transition = Transition::cut,
            TransitionSound sound = TransitionSound::auto_) {
    Scene s;
    s.range = s.bounds = Trim{sec(a), sec(b)};
    s.transition = transition;
    s.transition_sound = sound;
    return s;
}

Manifest base() { return testing::plain_manifest(60); }

TEST(SoundPlan, CuesInOutputTime) {
    Manifest m = base();
    m.scenes = {scene(0, 5), scene(10, 15, Transition::fade_white), scene(20, 25),
                scene(30, 35, Transition::fade_black, TransitionSound::silent),
                scene(40, 45, Transition::cut, TransitionSound::whoosh)};
    const std::vector<Click> clicks{{sec(1), {}}, {sec(4.98), {}}, {sec(7), {}}, {sec(11), {}}, {sec(21), {}}};
    const std::vector<std::optional<MouseButton>> buttons{MouseButton::left, MouseButton::right, MouseButton::left,
                                                          MouseButton::other, std::nullopt};
    const SoundPlan plan = SoundPlan::build(m, clicks, buttons);
    const std::vector<PlannedCue> want_clicks{
        {sec(1), sec(1), sec(1.048), CueSound::Click},
        {sec(4.98), sec(4.98), sec(5), CueSound::RightClick},  // cut at the scene's end
        // The click at 7 s lies in no scene.
        {sec(6), sec(11), sec(6.048), CueSound::Click},
        {sec(11), sec(21), sec(11.048), CueSound::Click},
    };
    EXPECT_EQ(plan.clicks, want_clicks);
    const std::vector<PlannedCue> want_transitions{
        {sec(5), sec(10), sec(5.34), CueSound::Chime},     // auto with fade_white
        {sec(20), sec(40), sec(20.26), CueSound::Whoosh},  // whoosh whatever the transition
    };
    EXPECT_EQ(plan.transitions, want_transitions);
}

TEST(SoundPlan, TransitionSoundTable) {
    struct Case {
        TransitionSound sound;
        Transition transition;
        std::optional<CueSound> cue;
    };
    const Case cases[] = {
        {TransitionSound::auto_, Transition::cut, std::nullopt},
        {TransitionSound::auto_, Transition::cross_dissolve, CueSound::Whoosh},
        {TransitionSound::auto_, Transition::fade_black, CueSound::Whoosh},
        {TransitionSound::auto_, Transition::fade_white, CueSound::Chime},
        {TransitionSound::silent, Transition::fade_white, std::nullopt},
        {TransitionSound::whoosh, Transition::fade_white, CueSound::Whoosh},
        {TransitionSound::chime, Transition::cut, CueSound::Chime},
    };
    for (const Case& c : cases) {
        Manifest m = base();
        // The first scene's own transition never sounds.
        m.scenes = {scene(0, 5, c.transition, c.sound), scene(10, 10.1, c.transition, c.sound)};
        const SoundPlan plan = SoundPlan::build(m, {}, {});
        if (!c.cue) {
            EXPECT_TRUE(plan.transitions.empty());
            continue;
        }
        ASSERT_EQ(plan.transitions.size(), 1u);
        EXPECT_EQ(plan.transitions[0].sound, *c.cue);
        EXPECT_EQ(plan.transitions[0].at, sec(5));
        EXPECT_EQ(plan.transitions[0].end, sec(5.1)) << "cut at the end of a 0.1 s scene";
    }
}

TEST(SoundPlan, KeptSpansOfTrimAndRemovedIntervals) {
    Manifest m = base();
    m.trim = Trim{sec(2), sec(8)};
    m.removed = {Trim{sec(3), sec(4)}};
    const std::vector<Click> clicks{{sec(1), {}}, {sec(2.5), {}}, {sec(3.5), {}}, {sec(5), {}}, {sec(8), {}}};
    const SoundPlan plan = SoundPlan::build(m, clicks, std::vector<std::optional<MouseButton>>(5));
    const std::vector<PlannedCue> want{{sec(0.5), sec(2.5), sec(0.548), CueSound::Click},
                                       {sec(2), sec(5), sec(2.048), CueSound::Click}};
    EXPECT_EQ(plan.clicks, want);
    EXPECT_TRUE(plan.transitions.empty());
}

TEST(CueSound, SynthesizedOnceWithTheirLengths) {
    const std::pair<CueSound, std::size_t> sounds[] = {
        {CueSound::Click, 1152}, {CueSound::RightClick, 1152}, {CueSound::Whoosh, 6240}, {CueSound::Chime, 8160}};
    // The table is built once whichever thread comes first.
    const float* seen_by_thread = nullptr;
    std::thread([&] { seen_by_thread = cue_samples(CueSound::Chime).data(); }).join();
    EXPECT_EQ(seen_by_thread, cue_samples(CueSound::Chime).data());
    for (auto [sound, count] : sounds) {
        const auto s = cue_samples(sound);
        ASSERT_EQ(s.size(), count);
        EXPECT_EQ(cue_length(sound), Tick::from_units(static_cast<std::int64_t>(count), 24000));
        EXPECT_EQ(s[0], 0.0f) << "every sound opens from 0";
        float peak = 0.0f;
        for (float v : s) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);
        EXPECT_LT(peak, 1.0f);
        EXPECT_LT(std::fabs(s.back()), 0.01f) << "fades out by its end";
    }
    EXPECT_NE(std::vector<float>(cue_samples(CueSound::Click).begin(), cue_samples(CueSound::Click).end()),
              std::vector<float>(cue_samples(CueSound::RightClick).begin(), cue_samples(CueSound::RightClick).end()));
    EXPECT_EQ(cue_length(CueSound::Click), sec(0.048));
    EXPECT_EQ(cue_length(CueSound::Whoosh), sec(0.26));
    EXPECT_EQ(cue_length(CueSound::Chime), sec(0.34));
}

SoundEffects effects(bool clicks_on, std::uint8_t clicks_volume, bool transitions_on = false,
                     std::uint8_t transitions_volume = 0) {
    SoundEffects fx;
    fx.clicks = EffectTrack{clicks_on, clicks_volume};
    fx.transitions = EffectTrack{transitions_on, transitions_volume};
    return fx;
}

// One click cue at 1 s of output time.
SoundPlan one_click() {
    SoundPlan plan;
    plan.clicks.push_back(PlannedCue{sec(1), sec(1), sec(1) + cue_length(CueSound::Click), CueSound::Click});
    return plan;
}

TEST(SoundPlanMix, ResamplesLinearlyAtTheVolume) {
    const SoundPlan plan = one_click();
    const auto s = cue_samples(CueSound::Click);
    struct Case {
        const char* what;
        SoundEffects fx;
        std::uint32_t rate;
        std::uint64_t first;
        std::size_t count;
        std::function<float(std::size_t)> want;  // expected value at index i
    };
    const Case cases[] = {
        {"24 kHz on a frame boundary: the table", effects(true, 100), 24000, 24000, 1200,
         [&](std::size_t i) { return i < s.size() ? s[i] : 0.0f; }},
        {"volume 50", effects(true, 50), 24000, 24000, 1200,
         [&](std::size_t i) { return i < s.size() ? 0.5f * s[i] : 0.0f; }},
        {"48 kHz: halfway values, toward 0 after the last sample", effects(true, 100), 48000, 48000, 2400,
         [&](std::size_t i) {
             if (i >= 2 * s.size()) return 0.0f;
             const std::size_t j = i / 2;
             const float next = j + 1 < s.size() ? s[j + 1] : 0.0f;
             return i % 2 == 0 ? s[j] : 0.5f * (s[j] + next);
         }},
        {"disabled", effects(false, 100), 24000, 24000, 1200, [](std::size_t) { return 0.0f; }},
        {"volume 0", effects(true, 0), 24000, 24000, 1200, [](std::size_t) { return 0.0f; }},
        {"the transitions track does not play clicks", effects(false, 0, true, 100), 24000, 24000, 1200,
         [](std::size_t) { return 0.0f; }},
        {"rate 0", effects(true, 100), 0, 24000, 10, [](std::size_t) { return 0.0f; }},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.count, 0.0f);
        plan.mix(c.fx, c.first, c.rate, out);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], c.want(i), 1e-6) << c.what << " at " << i;
    }
}

TEST(SoundPlanMix, AdjacentBlocksEqualOneBlockAndAddToTheSignal) {
    SoundPlan plan = one_click();
    plan.transitions.push_back(PlannedCue{sec(1.02), sec(9), sec(1.28), CueSound::Whoosh});
    const SoundEffects fx = effects(true, 80, true, 60);
    const std::uint64_t first = 44100 - 500;  // starts before the first cue
    std::vector<float> whole(20000, 0.25f);
    plan.mix(fx, first, 44100, whole);
    std::vector<float> parts(20000, 0.25f);
    for (std::size_t at = 0; at < parts.size();) {
        const std::size_t n = std::min<std::size_t>(777, parts.size() - at);
        plan.mix(fx, first + at, 44100, std::span(parts).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(whole, parts);
    EXPECT_FLOAT_EQ(whole[0], 0.25f) << "before the cue the signal is untouched";
    EXPECT_NE(whole[600], 0.25f);
}

TEST(SoundPlan, Audible) {
    const SoundPlan none;
    EXPECT_FALSE(none.audible(effects(true, 100, true, 100)));
    const SoundPlan clicks = one_click();
    EXPECT_TRUE(clicks.audible(effects(true, 1)));
    EXPECT_FALSE(clicks.audible(effects(true, 0, true, 100)));
    EXPECT_FALSE(clicks.audible(effects(false, 100, true, 100)));
}

}  // namespace
}  // namespace orvo::core::timeline
