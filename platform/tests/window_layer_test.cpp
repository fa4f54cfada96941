// The window layer's geometry: work areas of monitors, clamping a window
// into an area, and finding the screen under a point.

#include "orvo_platform/window_layer.hpp"

#include <gtest/gtest.h>

namespace {

namespace wl = orvo::platform::window_layer;
using orvo::platform::x11::Area;

bool same(const Area& a, const Area& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

TEST(WorkArea, TheWindowManagersAreaCutToEachMonitor) {
    struct Case {
        Area monitor;
        std::optional<Area> work;
        Area expected;
    };
    const std::vector<Case> cases{
        {{0, 0, 1920, 1080}, std::nullopt, {0, 0, 1920, 1080}},                    // no window manager
        {{0, 0, 1920, 1080}, Area{0, 0, 3840, 1050}, {0, 0, 1920, 1050}},          // a panel at the bottom
        {{1920, 0, 1920, 1080}, Area{0, 30, 3840, 1050}, {1920, 30, 1920, 1050}},  // the second monitor
        {{0, 0, 1920, 1080}, Area{1920, 0, 1920, 1080}, {0, 0, 1920, 1080}},       // no overlap: the whole monitor
    };
    for (const Case& c : cases) EXPECT_TRUE(same(wl::work_area_of(c.monitor, c.work), c.expected)) << c.monitor.x;
}

TEST(ClampOrigin, IntoTheAreaAndPinnedToItsLeftAndBottomWhenLarger) {
    const wl::Rect area{100, 50, 800, 600};
    EXPECT_EQ(wl::clamp_origin({0, 0}, 96, 38, area), (wl::Point{100, 50}));
    EXPECT_EQ(wl::clamp_origin({2000, 2000}, 96, 38, area), (wl::Point{804, 612}));
    EXPECT_EQ(wl::clamp_origin({300, 200}, 96, 38, area), (wl::Point{300, 200}));
    EXPECT_EQ(wl::clamp_origin({300, 200}, 1000, 700, area), (wl::Point{100, 50}));
}

TEST(ScreenAt, TheFirstScreenWhoseFrameHoldsThePoint) {
    std::vector<wl::Screen> screens(2);
    screens[0].monitor = 7;
    screens[0].frame = {0, 0, 1920, 1080};
    screens[1].monitor = 9;
    screens[1].frame = {1920, 0, 1920, 1080};
    EXPECT_EQ(wl::screen_at(screens, {1919, 10})->monitor, 7u);
    EXPECT_EQ(wl::screen_at(screens, {1920, 10})->monitor, 9u);
    EXPECT_EQ(wl::screen_at(screens, {4000, 10}), nullptr);
    EXPECT_EQ(wl::screen_id(screens[1]), 9u);
    EXPECT_EQ(wl::screen_id(wl::Screen{}), std::nullopt);
}

}  // namespace
