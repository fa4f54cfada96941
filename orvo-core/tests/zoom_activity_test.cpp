#include "orvo_core/timeline/zoom_activity.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/timeline/project.hpp"

#include "timeline_fixture.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

ZoomTarget pt(double x, double y) { return ZoomTarget::point({x, y}); }
ZoomTarget click_at(std::int64_t at_ms) { return ZoomTarget::click(ms(at_ms)); }

// One input fed to the planner.
struct Input {
    std::int64_t at_ms;
    EventKind kind;
    Point position;
    std::optional<ClickRegion> region = std::nullopt;
};

struct Key {
    std::int64_t at_ms;
    ZoomTarget target;
    double scale;
};

std::string describe(const ZoomTarget& t) {
    if (const Tick* c = t.as_click()) return "click@" + std::to_string(c->value);
    return "(" + std::to_string(t.as_point()->x) + "," + std::to_string(t.as_point()->y) + ")";
}

bool near(const ZoomTarget& a, const ZoomTarget& b) {
    if (a.as_click() || b.as_click()) return a == b;
    return std::abs(a.as_point()->x - b.as_point()->x) < 1e-12 && std::abs(a.as_point()->y - b.as_point()->y) < 1e-12;
}

std::vector<ZoomKeyframe> plan(double seconds, std::span<const Input> inputs, Crop crop = {},
                               AutoZoomSettings settings = {}) {
    auto planner = ZoomActivity::with_settings(testing::sec(seconds), settings);
    EXPECT_TRUE(planner.has_value());
    for (const Input& in : inputs) planner->observe_input(ms(in.at_ms), in.kind, in.region, in.position);
    return planner->keyframes(crop);
}

void expect_keys(const std::vector<ZoomKeyframe>& got, std::span<const Key> want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].at, ms(want[i].at_ms)) << what << " key " << i;
        EXPECT_TRUE(near(got[i].target, want[i].target))
            << what << " key " << i << ": " << describe(got[i].target) << " vs " << describe(want[i].target);
        EXPECT_NEAR(got[i].scale, want[i].scale, 1e-12) << what << " key " << i;
        EXPECT_FALSE(got[i].instant) << what << " key " << i;
    }
}

constexpr EventKind kClick = EventKind::click;
constexpr EventKind kScroll = EventKind::scroll;
constexpr EventKind kTyping = EventKind::typing;
constexpr EventKind kMove = EventKind::move;

// Keyframe lists worked out by hand from the planner's rules (default
// settings: 200 %, mouse hold 2 s, typing hold 3 s; 0.2 s bins).
TEST(ZoomPlanner, GoldenKeyframes) {
    const double s60 = 1.0 / (0.6 + 0.18);  // a box 60 % of the crop wide
    const double s40 = 1.0 / (0.4 + 0.18);
    struct Case {
        const char* what;
        double seconds;
        std::vector<Input> inputs;
        Crop crop;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"lone click: rest, zoom on the click, hold pair until the hold ends, rest",
         60,
         {{1000, kClick, {0.3, 0.4}}},
         {},
         {{1000, pt(0.5, 0.5), 1}, {1750, click_at(1000), 2}, {3000, click_at(1000), 2}, {3750, pt(0.5, 0.5), 1}}},
        {"click with a response region inside a crop",
         60,
         {{1000, kClick, {0.4, 0.5}, ClickRegion{{0.2, 0.3}, {0.68, 0.62}}}},
         Crop{10, 10, 0, 20},
         {{1000, pt(0.5, 0.4), 1}, {1750, pt(0.44, 0.46), s60}, {3000, pt(0.44, 0.46), s60}, {3750, pt(0.5, 0.4), 1}}},
        {"scroll 0.7 s after the click's hold: one cluster that widens, then narrows to the scroll",
         60,
         {{1000, kClick, {0.3, 0.4}}, {3700, kScroll, {0.7, 0.6}}},
         {},
         {{1000, pt(0.5, 0.5), 1},
          {1750, click_at(1000), 2},
          {3350, click_at(1000), 2},
          {3550, pt(0.5, 0.5), s40},
          {4150, pt(0.5, 0.5), s40},
          {4350, pt(0.7, 0.6), 2},
          {5700, pt(0.7, 0.6), 2},
          {6450, pt(0.5, 0.5), 1}}},
        {"scroll 0.8 s after the click's hold: two clusters",
         60,
         {{1000, kClick, {0.3, 0.4}}, {3800, kScroll, {0.7, 0.6}}},
         {},
         {{1000, pt(0.5, 0.5), 1},
          {1750, click_at(1000), 2},
          {3000, click_at(1000), 2},
          {3750, pt(0.5, 0.5), 1},
          {3800, pt(0.5, 0.5), 1},
          {4550, pt(0.7, 0.6), 2},
          {5800, pt(0.7, 0.6), 2},
          {6550, pt(0.5, 0.5), 1}}},
        {"pointer moves right after typing do not count, nor jitter below 0.06",
         60,
         {{1000, kTyping, {0.2, 0.2}}, {1200, kMove, {0.8, 0.8}}, {1400, kMove, {0.84, 0.8}}},
         {},
         {{1000, pt(0.5, 0.5), 1}, {1750, pt(0.2, 0.2), 2}, {4000, pt(0.2, 0.2), 2}, {4750, pt(0.5, 0.5), 1}}},
        {"a move 0.7 s after typing extends the cluster",
         60,
         {{1000, kTyping, {0.2, 0.2}}, {1700, kMove, {0.8, 0.8}}},
         {},
         {{1000, pt(0.5, 0.5), 1},
          {1750, pt(0.5, 0.5), s60},
          {2150, pt(0.5, 0.5), s60},
          {2350, pt(0.8, 0.8), 2},
          {3700, pt(0.8, 0.8), 2},
          {4450, pt(0.5, 0.5), 1}}},
        {"the recording ends 0.3 s after the hold: a partial zoom-out",
         60,
         {{57700, kClick, {0.3, 0.4}}},
         {},
         {{57700, pt(0.5, 0.5), 1},
          {58450, click_at(57700), 2},
          {59700, click_at(57700), 2},
          {60000, click_at(57700), 1 + 0.36 * (3 - 1.2)}}},
        {"the hold reaches the end: no zoom-out",
         60,
         {{58500, kClick, {0.3, 0.4}}},
         {},
         {{58500, pt(0.5, 0.5), 1}, {59250, click_at(58500), 2}, {60000, click_at(58500), 2}}},
        {"the recording ends 0.5 s after the click: the zoom-in ramp shows",
         60,
         {{59500, kClick, {0.3, 0.4}}},
         {},
         {{59500, pt(0.5, 0.5), 1}, {60000, click_at(59500), 1 + 20.0 / 27.0}}},
    };
    for (const Case& c : cases) expect_keys(plan(c.seconds, c.inputs, c.crop), c.keys, c.what);
}

TEST(ZoomPlanner, NoKeyframes) {
    const std::vector<Input> moves = {{1000, kMove, {0.1, 0.1}}, {1500, kMove, {0.9, 0.9}}, {2000, kMove, {0.2, 0.5}}};
    EXPECT_TRUE(plan(60, moves).empty()) << "pointer moves never start activity";
    const std::vector<Input> click = {{1000, kClick, {0.3, 0.4}}};
    EXPECT_TRUE(plan(60, click, {}, AutoZoomSettings{100, 2000, 3000}).empty()) << "largest scale 100 %";
    EXPECT_FALSE(plan(60, click, {}, AutoZoomSettings{101, 2000, 3000}).empty());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Input ignored[] = {
        {-1, kClick, {0.3, 0.4}},     {60000, kClick, {0.3, 0.4}}, {70000, kTyping, {0.3, 0.4}},
        {1000, kClick, {nan, 0.4}},   {1000, kScroll, {0.3, 1.01}}, {1000, kTyping, {-0.01, 0.5}},
        {1000, EventKind::leave, {0.3, 0.4}}, {1000, EventKind::ink_cursor, {0.3, 0.4}},
    };
    for (const Input& in : ignored) {
        auto planner = ZoomActivity::with_settings(testing::sec(60), {});
        planner->observe_input(ms(in.at_ms), in.kind, std::nullopt, in.position);
        EXPECT_TRUE(planner->bins().empty()) << in.at_ms << " " << in.position.x << "," << in.position.y;
    }
}

TEST(ZoomPlanner, SettingsAndBinWidth) {
    struct Case {
        AutoZoomSettings settings;
        bool ok;
    };
    const Case cases[] = {
        {{100, 0, 0}, true},       {{400, 30000, 30000}, true}, {{99, 2000, 3000}, false},
        {{401, 2000, 3000}, false}, {{200, 30001, 3000}, false}, {{200, 2000, 30001}, false},
    };
    for (const Case& c : cases) {
        auto planner = ZoomActivity::with_settings(testing::sec(60), c.settings);
        EXPECT_EQ(planner.has_value(), c.ok) << c.settings.max_scale_percent << " " << c.settings.mouse_hold_ms;
        if (!c.ok) {
            EXPECT_EQ(planner.error().invalid_message(), core::messages::auto_zoom);
        }
    }

    const Tick fifth{50'803'200'000};
    struct Width {
        Tick duration;
        Tick bin;
    };
    const Width widths[] = {
        {Tick{-5}, fifth},
        {Tick::zero(), fifth},
        {testing::sec(60), fifth},
        {Tick{fifth.value * 16384 - 1}, fifth},
        {Tick{fifth.value * 16384}, Tick{fifth.value + 1}},  // about 54.6 minutes
        {testing::sec(7200), Tick{testing::sec(7200).value / 16384 + 1}},
        {Tick::max_value(), Tick{INT64_MAX / 16384 + 1}},
    };
    for (const Width& w : widths) {
        EXPECT_EQ(ZoomActivity::with_settings(w.duration, {})->bin_size(), w.bin) << w.duration.value;
    }
}

TEST(ZoomPlanner, BinsMergeWithinTheirWidth) {
    auto planner = ZoomActivity::with_settings(testing::sec(60), {});
    planner->observe(ms(1000), kClick, {0.3, 0.4});
    planner->observe(ms(1150), kScroll, {0.6, 0.2});  // same 0.2 s bin as 1.0 s
    planner->observe(ms(1200), kScroll, {0.5, 0.5});  // the next bin
    const auto& bins = planner->bins();
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].first, ms(1000));
    EXPECT_EQ(bins[0].last, ms(1150));
    EXPECT_EQ(bins[0].hold_end, ms(3150));
    EXPECT_EQ(bins[0].lo, (Point{0.3, 0.2}));
    EXPECT_EQ(bins[0].hi, (Point{0.6, 0.4}));
    EXPECT_EQ(bins[0].latest_lo, (Point{0.6, 0.2}));
    EXPECT_EQ(bins[0].target, pt(0.6, 0.2));
    EXPECT_EQ(bins[1].first, ms(1200));

    // A click region stays part of the extent until max(mouse hold, 0.75 s) after the click.
    auto held = ZoomActivity::with_settings(testing::sec(60), AutoZoomSettings{200, 0, 0});
    held->observe_input(ms(1000), kClick, ClickRegion{{0.1, 0.1}, {0.2, 0.2}}, {0.15, 0.15});
    held->observe(ms(1700), kMove, {0.5, 0.5});
    held->observe(ms(1800), kMove, {0.6, 0.6});
    ASSERT_EQ(held->bins().size(), 3u);
    EXPECT_EQ(held->bins()[1].lo, (Point{0.1, 0.1})) << "0.7 s after the click: inside the region's time";
    EXPECT_EQ(held->bins()[2].lo, (Point{0.6, 0.6})) << "0.8 s after: the region no longer applies";
    EXPECT_EQ(held->bins()[0].hold_end, ms(1750)) << "a zero hold still lasts 0.75 s from the cluster's start";
}

TEST(ZoomPlanner, ProjectPlansItsTelemetry) {
    using testing::event_line;
    const std::string telemetry = event_line("move", 0.5, 0.1, 0.1) + "\n" + event_line("click", 1, 0.3, 0.4) + "\n";
    auto project = Project::from_manifest(testing::plain_manifest(60), telemetry);
    ASSERT_TRUE(project.has_value());
    auto keys = project->plan_auto_zoom({});
    ASSERT_TRUE(keys.has_value());
    const Key want[] = {
        {1000, pt(0.5, 0.5), 1}, {1750, click_at(1000), 2}, {3000, click_at(1000), 2}, {3750, pt(0.5, 0.5), 1}};
    expect_keys(*keys, want, "project");
    EXPECT_EQ(project->plan_auto_zoom({401, 0, 0}).error().invalid_message(), core::messages::auto_zoom);
}

}  // namespace
}  // namespace orvo::core::timeline
