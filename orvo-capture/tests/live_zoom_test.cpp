// Live zoom on a clock the test sets: shot selection and its timing rules,
// poses, the take's keyframes against the automatic planner, and thumbnails
// of frames made in memory.

#include "orvo_capture/live_zoom.hpp"

#include "orvo_core/timeline/zoom_activity.hpp"
#include "screen_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace orvo;
using namespace orvo::capture;
using live_zoom::LiveZoom;
using live_zoom::Shot;
using live_zoom::Zoom;

constexpr std::int64_t kFirst = 5'000'000'000;  // the take's first frame on the host clock
std::int64_t g_host_now = 0;
std::int64_t test_clock() { return g_host_now; }
// Sets the clock to `seconds` of take time.
void at_take_time(double seconds) { g_host_now = kFirst + std::llround(seconds * 1e9); }

Tick sec(double s) { return Tick::from_seconds(s); }

std::shared_ptr<pointer::Geometry> started_geometry() {
    auto g = std::make_shared<pointer::Geometry>(pointer::Rect{100, 50, 800, 600}, 7u, std::nullopt);
    g->first_screen_host_time.set(kFirst);
    return g;
}

LiveZoom attached() {
    LiveZoom zoom(7, std::nullopt, &test_clock);
    zoom.attach(started_geometry());
    at_take_time(1.0);
    return zoom;
}

void expect_zoom(const Zoom& z, double x, double y, double scale) {
    EXPECT_NEAR(z.x, x, 1e-12);
    EXPECT_NEAR(z.y, y, 1e-12);
    EXPECT_NEAR(z.scale, scale, 1e-12);
}

TEST(LiveZoomSelect, RectanglesAreCheckedAndBecomeFittedTargets) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, w, h;
        bool accepted;
        Zoom target;
    } cases[] = {
        {0, 0, 1, 1, true, {0.5, 0.5, 1}},
        {0, 0, 0.5, 0.2, true, {0.25, 0.25, 2}},         // centre (0.25, 0.1) fitted at scale 2
        {0.5, 0.5, 0.1, 0.05, true, {0.55, 0.525, 4}},    // 1 / 0.1 = 10, at most 4
        {0.5, 0, 0.5000005, 0.5, true, Zoom{0.75000025, 0.25, 1 / 0.5000005}.fit_to_source()},
        {0.5, 0, 0.50001, 0.5, false, {}},
        {0, 0.5, 0.5, 0.50001, false, {}},
        {0.2, 0.2, 0, 0.3, false, {}},
        {0.2, 0.2, 0.3, 0, false, {}},
        {-0.001, 0.2, 0.3, 0.3, false, {}},
        {0.2, -0.001, 0.3, 0.3, false, {}},
        {nan, 0.2, 0.3, 0.3, false, {}},
        {0.2, 0.2, inf, 0.3, false, {}},
        {0.2, 0.2, 0.3, -inf, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        LiveZoom zoom = attached();
        EXPECT_EQ(zoom.select(c.x, c.y, c.w, c.h), c.accepted);
        const auto shots = zoom.finish();
        ASSERT_EQ(shots.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) continue;
        EXPECT_EQ(shots[0].start, sec(1.0));
        EXPECT_FALSE(shots[0].released.has_value());
        expect_zoom(shots[0].target, c.target.x, c.target.y, c.target.scale);
    }
}

TEST(LiveZoomSelect, ShotsNeedATakeItsFirstFrameAndAPauseAfterARelease) {
    LiveZoom detached(7, std::nullopt, &test_clock);
    EXPECT_FALSE(detached.select(0, 0, 0.5, 0.5));

    LiveZoom waiting(7, std::nullopt, &test_clock);
    waiting.attach(std::make_shared<pointer::Geometry>(pointer::Rect{0, 0, 10, 10}, 7u, std::nullopt));
    EXPECT_FALSE(waiting.select(0, 0, 0.5, 0.5));  // no first frame yet

    LiveZoom zoom = attached();
    ASSERT_TRUE(zoom.select(0, 0, 0.5, 0.5));
    at_take_time(1.5);
    EXPECT_FALSE(zoom.select(0.5, 0.5, 0.5, 0.5));  // the first is still held
    at_take_time(2.0);
    zoom.release();
    at_take_time(2.1);
    zoom.release();  // nothing held: no change
    at_take_time(2.29);
    EXPECT_FALSE(zoom.select(0.5, 0.5, 0.5, 0.5));
    at_take_time(2.3);
    EXPECT_TRUE(zoom.select(0.5, 0.5, 0.5, 0.5));
    at_take_time(4.0);
    const auto shots = zoom.finish();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].released, sec(2.0));
    EXPECT_EQ(shots[1].start, sec(2.3));
    EXPECT_FALSE(shots[1].released.has_value());  // held at the end, still given
    EXPECT_TRUE(zoom.finish().empty());
    EXPECT_FALSE(zoom.select(0, 0, 0.5, 0.5));  // detached again
}

TEST(LiveZoomTake, PickingAndBoundsReachTheGeometryOnlyWhileAttached) {
    LiveZoom zoom(7, 9u, &test_clock);
    EXPECT_EQ(zoom.second_window(), 9u);
    zoom.set_picking(true);
    EXPECT_FALSE(zoom.bounds().has_value());
    auto geometry = started_geometry();
    zoom.attach(geometry);
    EXPECT_FALSE(geometry->picking.load());
    ASSERT_TRUE(zoom.bounds().has_value());
    EXPECT_EQ(*zoom.bounds(), (pointer::Rect{100, 50, 800, 600}));
    {
        std::lock_guard lock(geometry->capture_rect.mutex);
        geometry->capture_rect.value = {120, 50, 800, 600};  // the window moved
    }
    EXPECT_EQ(zoom.bounds()->x, 120);
    zoom.set_picking(true);
    EXPECT_TRUE(geometry->picking.load());
    zoom.set_picking(false);
    EXPECT_FALSE(geometry->picking.load());
    zoom.finish();
    zoom.set_picking(true);
    EXPECT_FALSE(geometry->picking.load());
    EXPECT_FALSE(zoom.bounds().has_value());
}

TEST(LiveZoomPose, EasesInHoldsAndEasesOut) {
    const Shot held{std::nullopt, sec(1.0), {0.25, 0.25, 2}};
    expect_zoom(held.pose(sec(0.5)), 0.5, 0.5, 1);   // before its start
    expect_zoom(held.pose(sec(1.0)), 0.5, 0.5, 1);
    expect_zoom(held.pose(sec(1.15)), 0.375, 0.375, 1.5);  // halfway: ease 0.5
    expect_zoom(held.pose(sec(1.3)), 0.25, 0.25, 2);
    expect_zoom(held.pose(sec(60)), 0.25, 0.25, 2);

    const Shot released{sec(3.0), sec(1.0), {0.25, 0.25, 2}};
    expect_zoom(released.pose(sec(3.0)), 0.25, 0.25, 2);
    expect_zoom(released.pose(sec(3.15)), 0.375, 0.375, 1.5);
    expect_zoom(released.pose(sec(3.3)), 0.5, 0.5, 1);

    // Released before it arrived: the ease-out starts from where the ease-in got to.
    const Shot short_shot{sec(1.1), sec(1.0), {0.25, 0.25, 2}};
    const double h = 7.0 / 27.0;
    expect_zoom(short_shot.pose(sec(1.1)), 0.5 - 0.25 * h, 0.5 - 0.25 * h, 1 + h);
    const Zoom out = short_shot.pose(sec(1.25));  // halfway out
    expect_zoom(out, 0.5 - 0.125 * h, 0.5 - 0.125 * h, 1 + h / 2);
}

core::ZoomKeyframe point_key(Tick at, double x, double y, double scale) {
    return core::ZoomKeyframe{false, at, scale, core::ZoomTarget::point({x, y})};
}

void expect_keys(const std::vector<core::ZoomKeyframe>& got, const std::vector<core::ZoomKeyframe>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].at, want[i].at);
        EXPECT_EQ(got[i].instant, want[i].instant);
        EXPECT_NEAR(got[i].scale, want[i].scale, 1e-12);
        ASSERT_EQ(got[i].target.as_point() != nullptr, want[i].target.as_point() != nullptr);
        if (const auto* p = want[i].target.as_point()) {
            EXPECT_NEAR(got[i].target.as_point()->x, p->x, 1e-12);
            EXPECT_NEAR(got[i].target.as_point()->y, p->y, 1e-12);
        } else {
            EXPECT_EQ(*got[i].target.as_click(), *want[i].target.as_click());
        }
    }
}

core::Event click_at(double seconds, double x, double y) {
    core::Event e;
    e.kind = core::EventKind::click;
    e.button = core::MouseButton::left;
    e.at = sec(seconds);
    e.position = {x, y};
    return e;
}

// The automatic planner's keyframes for the events in [a, b), in take time.
std::vector<core::ZoomKeyframe> plan(const std::vector<core::Event>& events, Tick a, Tick b) {
    auto planner = core::timeline::ZoomActivity::with_settings(b - a, {});
    EXPECT_TRUE(planner.has_value());
    for (core::Event e : events) {
        if (e.at < a || e.at >= b) continue;
        e.at = e.at - a;
        planner->observe_event(e);
    }
    auto keys = planner->keyframes({});
    for (auto& k : keys) {
        k.at = k.at + a;
        if (const Tick* t = k.target.as_click()) k.target = core::ZoomTarget::click(*t + a);
    }
    return keys;
}

TEST(LiveZoomKeyframes, TheTenSecondTakeWithOneShot) {
    const std::vector<core::Event> events{click_at(0.8, 0.2, 0.3), click_at(7.0, 0.7, 0.6)};
    const Shot shot{sec(5.0), sec(2.0), {0.25, 0.25, 2}};
    auto keys = live_zoom::keyframes(events, {}, sec(10), std::span(&shot, 1));
    ASSERT_TRUE(keys.has_value()) << keys.error().to_string();

    auto want = plan(events, sec(0), sec(1.7));
    ASSERT_FALSE(want.empty());
    ASSERT_GT(want.back().scale, 1.0) << "the plan before the shot should end zoomed in on the click";
    if (want.back().at < sec(1.7)) {
        core::ZoomKeyframe held = want.back();
        held.at = sec(1.7);
        want.push_back(held);
    }
    // Zoomed in on the click until the shot's ease-in begins.
    ASSERT_EQ(want.back().at, sec(1.7));
    want.push_back(point_key(sec(2.0), 0.5, 0.5, 1));
    want.push_back(point_key(sec(2.3), 0.25, 0.25, 2));
    want.push_back(point_key(sec(5.0), 0.25, 0.25, 2));
    want.push_back(point_key(sec(5.3), 0.5, 0.5, 1));
    auto after = plan(events, sec(5.3), sec(10));
    ASSERT_FALSE(after.empty());
    EXPECT_GE(after.front().at, sec(5.3));
    for (const auto& k : after) {
        if (!want.empty() && want.back().at == k.at) want.pop_back();
        want.push_back(k);
    }
    expect_keys(*keys, want);
}

TEST(LiveZoomKeyframes, ShotEdges) {
    const std::vector<core::Event> none;
    // Released 0.1 s in: start, release (7/27 of the way), 0.3 s later.
    {
        const Shot shot{sec(1.1), sec(1.0), {0.25, 0.25, 2}};
        auto keys = live_zoom::keyframes(none, {}, sec(10), std::span(&shot, 1));
        ASSERT_TRUE(keys.has_value());
        std::vector<core::ZoomKeyframe> want = plan(none, sec(0), sec(0.7));
        const double h = 7.0 / 27.0;
        want.push_back(point_key(sec(1.0), 0.5, 0.5, 1));
        want.push_back(point_key(sec(1.1), 0.5 - 0.25 * h, 0.5 - 0.25 * h, 1 + h));
        want.push_back(point_key(sec(1.4), 0.5, 0.5, 1));
        for (const auto& k : plan(none, sec(1.4), sec(10))) want.push_back(k);
        expect_keys(*keys, want);
    }
    // Held to the end: start, 0.3 s later, the end; no plan after it even with inputs there.
    {
        const std::vector<core::Event> late{click_at(9.0, 0.8, 0.8)};
        const Shot shot{std::nullopt, sec(8.0), {0.75, 0.25, 2}};
        auto keys = live_zoom::keyframes(late, {}, sec(10), std::span(&shot, 1));
        ASSERT_TRUE(keys.has_value());
        std::vector<core::ZoomKeyframe> want = plan(late, sec(0), sec(7.7));
        want.push_back(point_key(sec(8.0), 0.5, 0.5, 1));
        want.push_back(point_key(sec(8.3), 0.75, 0.25, 2));
        want.push_back(point_key(sec(10), 0.75, 0.25, 2));
        expect_keys(*keys, want);
    }
    // Shots from the duration on are ignored.
    {
        const std::vector<core::Event> events{click_at(3.0, 0.4, 0.4)};
        const std::vector<Shot> shots{{sec(2.0), sec(1.0), {0.25, 0.25, 2}},
                                      {std::nullopt, sec(10), {0.75, 0.75, 2}},
                                      {sec(12), sec(11), {0.75, 0.75, 2}}};
        auto all = live_zoom::keyframes(events, {}, sec(10), shots);
        auto first = live_zoom::keyframes(events, {}, sec(10), std::span(shots).first(1));
        ASSERT_TRUE(all.has_value() && first.has_value());
        expect_keys(*all, *first);
        EXPECT_LT(all->back().at, sec(10));
    }
    // No shots: the automatic plan of the whole take.
    {
        const std::vector<core::Event> events{click_at(1.0, 0.2, 0.3), click_at(6.0, 0.7, 0.6)};
        auto keys = live_zoom::keyframes(events, {}, sec(10), {});
        ASSERT_TRUE(keys.has_value());
        const auto want = plan(events, sec(0), sec(10));
        EXPECT_FALSE(want.empty());
        expect_keys(*keys, want);
    }
}

TEST(LiveZoomKeyframes, ThePlannersSettingsErrorIsGivenBack) {
    core::AutoZoomSettings bad;
    bad.max_scale_percent = 50;
    auto keys = live_zoom::keyframes({}, bad, sec(10), {});
    ASSERT_FALSE(keys.has_value());
    EXPECT_EQ(keys.error().invalid_message(), "auto zoom must be 1–4× with hold times of 0–30 seconds");
}

TEST(LiveZoomThumbnail, SizesFollowTheFrame) {
    struct Case {
        std::uint32_t w, h, tw, th;
    } cases[] = {{3024, 1964, 570, 370}, {1920, 1080, 620, 349}, {620, 370, 620, 370}, {100, 2000, 19, 370}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        LiveZoom zoom = attached();
        EXPECT_FALSE(zoom.thumbnail(std::nullopt).has_value());  // no shot yet
        ASSERT_TRUE(zoom.select(0, 0, 1, 1));
        EXPECT_FALSE(zoom.thumbnail(std::nullopt).has_value());  // no frame yet
        zoom.offer(test::solid_frame(c.w, c.h, 42, 0x336699));
        auto thumb = zoom.thumbnail(std::nullopt);
        ASSERT_TRUE(thumb.has_value() && thumb->image.has_value());
        EXPECT_EQ(thumb->image->width, c.tw);
        EXPECT_EQ(thumb->image->height, c.th);
        EXPECT_EQ(thumb->image->rgba.size(), std::size_t{c.tw} * c.th * 4);
        const std::uint8_t* p = thumb->image->rgba.data();
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0x33, 0x66, 0x99, 255}));
    }
}

TEST(LiveZoomThumbnail, ThePoseCentreIsInTheMiddleAndKeysSpareTheWork) {
    // A red square around (0.75, 0.25) of a grey picture.
    auto picture = [](std::int64_t host_ns) {
        return test::make_frame(1920, 1080, host_ns, [](std::uint32_t x, std::uint32_t y) {
            return (x >= 1420 && x < 1460 && y >= 250 && y < 290) ? 0xFF0000u : 0x808080u;
        });
    };
    LiveZoom zoom = attached();
    zoom.offer(picture(100));
    ASSERT_TRUE(zoom.select(0.625, 0.125, 0.25, 0.25));  // scale 4 on (0.75, 0.25)
    at_take_time(1.3);                                    // eased in
    auto thumb = zoom.thumbnail(std::nullopt);
    ASSERT_TRUE(thumb.has_value() && thumb->image.has_value());
    EXPECT_EQ(thumb->key, (live_zoom::ThumbnailKey{0.75, 0.25, 4, 100}));
    const auto& img = *thumb->image;
    auto rgb = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = img.rgba.data() + (std::size_t{y} * img.width + x) * 4;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    };
    EXPECT_EQ(rgb(img.width / 2, img.height / 2), 0xFF0000u);
    // 40 picture pixels at 4 x 0.3229: about 52 thumbnail pixels across.
    EXPECT_EQ(rgb(img.width / 2 + 22, img.height / 2 - 22), 0xFF0000u);
    EXPECT_EQ(rgb(img.width / 2 + 32, img.height / 2), 0x808080u);
    EXPECT_EQ(rgb(10, 10), 0x808080u);

    auto same = zoom.thumbnail(thumb->key);
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->image.has_value());
    EXPECT_EQ(same->key, thumb->key);

    zoom.offer(picture(200));
    auto fresh = zoom.thumbnail(thumb->key);
    ASSERT_TRUE(fresh.has_value() && fresh->image.has_value());
    EXPECT_EQ(fresh->key.frame_time, 200);

    // Released: shown while easing out, gone 0.3 s after.
    zoom.release();
    at_take_time(1.5);
    auto easing = zoom.thumbnail(std::nullopt);
    ASSERT_TRUE(easing.has_value());
    EXPECT_LT(easing->key.scale, 4.0);
    at_take_time(1.6);
    EXPECT_FALSE(zoom.thumbnail(std::nullopt).has_value());
}

}  // namespace
