// The region editor's arithmetic: the thumbnail's scale and the region a drag gives.

#include "orvo_ui/capture_setup/region.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvo::ui;
using capture_setup::region::drag_region;
using capture_setup::region::thumbnail_scale;
using orvo::capture::Region;

TEST(RegionThumbnail, TheSmallerRatioWithTheHeightAQuarterOfTheWindowWithin80And182) {
    struct Case {
        float available, window;
        std::uint32_t w, h;
        float scale;
    };
    const Case cases[] = {
        {400, 800, 1512, 982, 182.0f / 982},  // 200 kept at 182
        {400, 200, 1512, 982, 80.0f / 982},   // 50 kept at 80
        {100, 800, 1512, 982, 100.0f / 1512},  // the width is the tighter
        {400, 600, 1920, 1080, 150.0f / 1080},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(thumbnail_scale(c.available, c.window, c.w, c.h), c.scale) << c.available << " " << c.window;
    EXPECT_FLOAT_EQ(thumbnail_scale(400, std::nanf(""), 1512, 982), 400.0f / 1512) << "no height ratio: the width's";
}

TEST(RegionDrag, EitherDirectionGivesOneRegionClampedToTheDisplayAndNoneUnder2By2) {
    // A 1000 x 500 display at scale 0.5 on a thumbnail at (10, 20).
    const tk::Rect t{{10, 20}, {510, 270}};
    const float s = 0.5f;
    const auto region = [&](tk::Vec2 a, tk::Vec2 b) { return drag_region(a, b, t, s, 1000, 500); };
    const auto forward = region({60, 70}, {160, 120});
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(*forward, (Region{100, 100, 200, 100}));
    EXPECT_EQ(region({160, 120}, {60, 70}), forward) << "right to left, bottom to top";
    EXPECT_EQ(region({160, 70}, {60, 120}), forward);
    EXPECT_EQ(region({400, 200}, {900, 900}), (Region{780, 360, 220, 140})) << "clamped at the thumbnail's edges";
    EXPECT_EQ(region({-50, -50}, {2000, 2000}), (Region{0, 0, 1000, 500}));
    EXPECT_FALSE(region({60, 70}, {60.4f, 120}).has_value()) << "1 point wide";
    EXPECT_FALSE(region({60, 70}, {160, 70.5f}).has_value()) << "1 point high";
    EXPECT_EQ(region({60, 70}, {61, 71}), (Region{100, 100, 2, 2})) << "2 x 2 is a region";
    // Halves round away from zero: 10.25 thumbnail points are 20.5 display points.
    EXPECT_EQ(region({20.25f, 30.25f}, {60, 70}), (Region{21, 21, 79, 79}));
}

}  // namespace
