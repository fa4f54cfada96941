// The inspector's rules that need no window: the rail list and its split,
// the click rule, the time and setting conversions, the Clip section's scene
// lookup and bounds, and the zoom key texts.

#include "orvo_ui/inspector/fields.hpp"
#include "orvo_ui/inspector/rail.hpp"
#include "orvo_ui/inspector/sections.hpp"
#include "orvo_ui/sequence/settings.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo::ui::inspector {
namespace {

using core::testing::sec;
using S = Section;

core::Scene scene(double start, double end) {
    core::Scene s;
    s.bounds = {sec(start), sec(end)};
    s.range = {sec(start), sec(end)};
    return s;
}

TEST(InspectorRail, TheListFollowsWhatTheProjectHolds) {
    core::Manifest plain = core::testing::plain_manifest(10);
    core::Manifest full = plain;
    full.camera = core::testing::camera_track("camera.mp4", 10);
    core::InkStroke stroke;
    stroke.points = std::vector<core::InkPoint>{core::InkPoint{sec(1), 0.5f, 0.5f, false}};
    full.ink = core::InkStrokes(std::vector<core::InkStroke>{stroke});
    full.graphics.resize(1);
    const std::vector<S> six{S::Clip, S::Zoom, S::Background, S::Audio, S::Captions, S::Steps};
    struct Case {
        const char* name;
        const core::Manifest* manifest;
        S selected;
        std::vector<S> expected;
    };
    auto with = [&](std::initializer_list<S> more) {
        std::vector<S> v = six;
        v.insert(v.end(), more);
        return v;
    };
    const Case cases[] = {
        {"plain", &plain, S::Clip, six},
        {"plain with Annotations selected keeps it", &plain, S::Annotations, with({S::Annotations})},
        {"plain with Camera selected does not list it", &plain, S::Camera, six},
        {"everything", &full, S::Clip, with({S::Camera, S::Annotations, S::ElementProperties})},
    };
    for (const Case& c : cases) EXPECT_EQ(rail_sections(*c.manifest, c.selected), c.expected) << c.name;
}

TEST(InspectorRail, CapacityAndSplit) {
    const struct {
        float height;
        std::size_t capacity;
    } capacities[] = {{0, 1}, {-50, 1}, {35, 1}, {36, 1}, {76, 2}, {75.9f, 1}, {196, 5}, {355, 8}, {356, 9}, {1000, 25}};
    for (const auto& c : capacities) EXPECT_EQ(rail_capacity(c.height), c.capacity) << c.height;
    EXPECT_EQ(rail_capacity(std::numeric_limits<float>::quiet_NaN()), 1u);

    const std::vector<S> nine{S::Clip, S::Zoom, S::Background, S::Audio, S::Captions,
                              S::Steps, S::Camera, S::Annotations, S::ElementProperties};
    const RailSplit five = split_rail(nine, 5);
    EXPECT_EQ(five.shown, (std::vector<S>{S::Clip, S::Zoom, S::Background, S::Audio}));
    EXPECT_EQ(five.hidden, (std::vector<S>{S::Captions, S::Steps, S::Camera, S::Annotations, S::ElementProperties}));
    const RailSplit one = split_rail(nine, 1);
    EXPECT_TRUE(one.shown.empty());
    EXPECT_EQ(one.hidden, nine);
    const RailSplit all = split_rail(nine, 9);
    EXPECT_EQ(all.shown, nine);
    EXPECT_TRUE(all.hidden.empty());
}

TEST(InspectorRail, AClickOnTheOpenSectionCloses) {
    const struct {
        bool open;
        S selected, clicked;
        bool opens;
    } cases[] = {{true, S::Zoom, S::Zoom, false}, {false, S::Zoom, S::Zoom, true}, {true, S::Zoom, S::Clip, true},
                 {false, S::Zoom, S::Clip, true}};
    for (const auto& c : cases) EXPECT_EQ(opens_on_click(c.open, c.selected, c.clicked), c.opens);
}

TEST(InspectorFields, SecondsBecomeTicksWithinBounds) {
    const Tick lo = sec(1), hi = sec(5);
    const struct {
        double seconds;
        Tick low, high, expected;
    } cases[] = {
        {2.0, Tick::zero(), sec(10), Tick{508'032'000'000}},
        {7.5, lo, hi, hi},
        {-3.0, lo, hi, lo},
        {std::nan(""), Tick::zero(), hi, Tick::zero()},
        {std::nan(""), lo, hi, lo},
        {1e300, Tick::zero(), Tick::max_value(), Tick::max_value()},
        {3.0, sec(2), sec(2), sec(2)},
        // Half a tick rounds away from zero.
        {1.5 / Tick::TICKS_PER_SECOND, Tick::zero(), sec(1), Tick{2}},
        {-1.5 / Tick::TICKS_PER_SECOND, Tick{-10}, sec(1), Tick{-2}},
    };
    for (const auto& c : cases) EXPECT_EQ(ticks_in_bounds(c.seconds, c.low, c.high), c.expected) << c.seconds;
}

TEST(InspectorFields, ShownSettingsBecomeStoredValues) {
    const struct {
        double shown, factor;
        std::uint16_t stored;
    } cases[] = {{1.0, 100, 100}, {1.01, 100, 101}, {2.345, 100, 235}, {30.0, 1000, 30000}, {0.05, 1000, 50},
                 {0.0005, 1000, 1},  {-1.0, 100, 0},   {700.0, 100, 65535}, {std::nan(""), 100, 0}};
    for (const auto& c : cases) EXPECT_EQ(stored_value(c.shown, c.factor), c.stored) << c.shown;
}

TEST(ClipSection, ScenesListedInsideTheTrimAndTheOneUnderThePlayhead) {
    core::Manifest m = core::testing::plain_manifest(30);
    m.scenes = {scene(0, 10), scene(10, 20), scene(20, 30)};
    const auto scenes = m.all_scenes();
    EXPECT_EQ(sequence::listed_scenes(scenes, {sec(0), sec(30)}), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(sequence::listed_scenes(scenes, {sec(10), sec(20)}), (std::vector<std::size_t>{1}));
    EXPECT_EQ(sequence::listed_scenes(scenes, {sec(9), sec(21)}), (std::vector<std::size_t>{0, 1, 2}));
    const struct {
        Tick playhead;
        std::optional<std::size_t> scene;
    } cases[] = {{sec(0), 0}, {sec(9.999), 0}, {sec(10), 1}, {sec(30), 2}, {sec(99), 2}, {Tick{-5}, 0}};
    for (const auto& c : cases) EXPECT_EQ(sequence::scene_at_playhead(m, scenes, c.playhead), c.scene) << c.playhead.value;
    EXPECT_EQ(sequence::scene_at_playhead(core::testing::plain_manifest(30), {}, sec(3)), std::nullopt);
}

TEST(ClipSection, InAndOutBoundsKeepTheLeastGap) {
    core::Scene wide = scene(0, 10);
    wide.range = {sec(2), sec(8)};
    core::Scene tiny = scene(4, 4.0005);
    const struct {
        const char* name;
        core::Scene scene;
        core::Trim trim;
        Tick a, b, gap;
    } cases[] = {
        {"inside", wide, {sec(0), sec(30)}, sec(0), sec(10), Tick{Tick::TICKS_PER_SECOND / 1000}},
        {"trimmed", wide, {sec(3), sec(9)}, sec(3), sec(9), Tick{Tick::TICKS_PER_SECOND / 1000}},
        {"half a millisecond", tiny, {sec(0), sec(30)}, sec(4), sec(4.0005), sec(4.0005) - sec(4)},
    };
    for (const auto& c : cases) {
        const sequence::InOutBounds got = sequence::in_out_bounds(c.scene, c.trim);
        EXPECT_EQ(got.a, c.a) << c.name;
        EXPECT_EQ(got.b, c.b) << c.name;
        EXPECT_EQ(got.gap, c.gap) << c.name;
    }
    // The half-millisecond scene: its in point's upper bound is its own start.
    const auto b = sequence::in_out_bounds(tiny, {sec(0), sec(30)});
    EXPECT_EQ(tiny.range.end.min(b.b) - b.gap, tiny.range.start);
    EXPECT_EQ(tiny.range.start.max(b.a) + b.gap, tiny.range.end);
}

TEST(ClipSection, MovingAScene) {
    const std::vector<core::Scene> s{scene(0, 1), scene(1, 2), scene(2, 3)};
    auto starts = [](const std::vector<core::Scene>& v) {
        std::vector<double> out;
        for (const auto& x : v) out.push_back(x.bounds.start.to_seconds());
        return out;
    };
    EXPECT_EQ(starts(sequence::moved(s, 1, 0, s[1])), (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(starts(sequence::moved(s, 1, 2, s[1])), (std::vector<double>{0, 2, 1}));
    EXPECT_EQ(starts(sequence::moved(s, 0, 0, s[0])), (std::vector<double>{0, 1, 2}));
    core::Scene edited = s[2];
    edited.hide_cursor = true;
    EXPECT_TRUE(sequence::moved(s, 2, 2, edited)[2].hide_cursor);
}

TEST(ZoomSection, KeyEntries) {
    const struct {
        Tick at;
        double scale;
        const char* text;
    } cases[] = {
        {sec(0), 2.0, "00:00.000  ·  2.00×"},
        {sec(83.0125), 1.5, "01:23.013  ·  1.50×"},
        {sec(0.0004), 16, "00:00.000  ·  16.00×"},
        {sec(0.0005), 1.005, "00:00.001  ·  1.00×"},
        {Tick{-100}, 3.333, "00:00.000  ·  3.33×"},
        {sec(3600), 1, "60:00.000  ·  1.00×"},
    };
    for (const auto& c : cases) {
        core::ZoomKeyframe k;
        k.at = c.at;
        k.scale = c.scale;
        EXPECT_EQ(key_entry(k), c.text);
    }
}

}  // namespace
}  // namespace orvo::ui::inspector
