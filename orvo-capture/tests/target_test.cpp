#include "orvo_capture/target.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace orvo::capture;
using Kind = ContentFilter::Kind;
using orvo::core::CaptureQuality;

const std::int32_t kSelf = static_cast<std::int32_t>(::getpid());
constexpr std::int32_t kInk = 500, kOther = 600;

// A main display at the right of another, this program's windows (one the
// region guide), another program's window and an overlay window.
Snapshot snapshot(bool with_ink_application) {
    Snapshot s;
    s.main_display = 9;
    s.origin = {960, 0};
    s.displays = {{9, {0, 0, 960, 1080}, "", 2.0f}, {4, {-960, 0, 960, 1080}, ""}};
    s.applications = {{kSelf, "Tests", "tests"}, {kOther, "Other", "other"}};
    if (with_ink_application) s.applications.push_back({kInk, "Ink", "ink"});
    s.windows = {{31, {100, 100, 400, 300}, true, 0, "Controls", kSelf},
                 {32, {0, 0, 960, 1080}, true, 3, std::string(kRegionGuideTitle), kSelf},
                 {33, {50, 60, 300, 200}, true, 0, "Other", kOther},
                 {34, {0, 0, 960, 1080}, true, 2, "Ink overlay", kInk},
                 {35, {50, 60, 300, 200}, false, 0, "Hidden", kOther}};
    return s;
}

Snapshot without_guide(bool with_ink_application) {
    Snapshot s = snapshot(with_ink_application);
    s.windows.erase(s.windows.begin() + 1);
    return s;
}

TEST(TargetResolution, WindowsAndRegions) {
    const Snapshot s = snapshot(false);
    struct Case {
        const char* name;
        CaptureTarget target;
        std::optional<Fault> fault;
        Rect frame;
        std::optional<Rect> region;
    };
    const Case cases[] = {
        {"window on screen", {CaptureTarget::Window{33}}, std::nullopt, {50, 60, 300, 200}, std::nullopt},
        {"window listed but not on screen", {CaptureTarget::Window{35}}, Fault::WindowNotVisible, {}, std::nullopt},
        {"window not listed", {CaptureTarget::Window{99}}, Fault::WindowNotVisible, {}, std::nullopt},
        {"unknown display", {CaptureTarget::Display{77}}, Fault::DisplayUnavailable, {}, std::nullopt},
        {"main display", {CaptureTarget::MainDisplay{}}, std::nullopt, {0, 0, 960, 1080}, std::nullopt},
        {"display", {CaptureTarget::Display{4}}, std::nullopt, {-960, 0, 960, 1080}, std::nullopt},
        {"region up to both edges", {CaptureTarget::Region{4, 160, 80, 800, 1000}}, std::nullopt,
         {-800, 80, 800, 1000}, Rect{160, 80, 800, 1000}},
        {"region one point wide", {CaptureTarget::Region{4, 10, 10, 1, 100}}, Fault::RegionOutsideDisplay, {},
         std::nullopt},
        {"region one point low", {CaptureTarget::Region{4, 10, 10, 100, 1}}, Fault::RegionOutsideDisplay, {},
         std::nullopt},
        {"region one point past the right edge", {CaptureTarget::Region{4, 161, 80, 800, 1000}},
         Fault::RegionOutsideDisplay, {}, std::nullopt},
        {"region one point past the bottom edge", {CaptureTarget::Region{4, 160, 81, 800, 1000}},
         Fault::RegionOutsideDisplay, {}, std::nullopt},
        {"region of an unknown display", {CaptureTarget::Region{77, 0, 0, 10, 10}}, Fault::DisplayUnavailable, {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve_in(c.target, s, Exclusions{}.hiding_own_windows());
        if (c.fault) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.fault)) << r.error().to_string();
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(r->frame, c.frame);
        EXPECT_EQ(r->region, c.region);
    }
    auto window = resolve_in({CaptureTarget::Window{33}}, s, Exclusions{}.hiding_own_windows());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->filter.kind, Kind::window);
    EXPECT_EQ(window->filter.window, 33u);
    EXPECT_TRUE(window->filter.excluded_applications.empty() && window->filter.excluded_windows.empty());
    EXPECT_EQ(window->source, (CapturedSource{CapturedSource::Kind::window, 33}));
    EXPECT_TRUE(window->zoom_panel_excluded);
}

TEST(TargetResolution, FiltersOfDisplays) {
    struct Case {
        const char* name;
        Snapshot snapshot;
        Exclusions exclusions;
        std::optional<Fault> fault;
        Kind kind;
        std::vector<std::uint32_t> windows;
        std::vector<std::int32_t> applications;
        bool zoom_panel_excluded;
    };
    const DrawingOverlay ink{kInk, 34};
    const Case cases[] = {
        {"hidden own windows leave the program out as an application", without_guide(false),
         Exclusions{}.hiding_own_windows(), std::nullopt, Kind::display_excluding_applications, {}, {kSelf}, true},
        {"shown own windows still hide the region guide", snapshot(false), {}, std::nullopt,
         Kind::display_excluding_windows, {32}, {}, false},
        {"the region guide and the zoom panel window", snapshot(false), Exclusions{}.with_zoom_panel(31), std::nullopt,
         Kind::display_excluding_windows, {31, 32}, {}, true},
        {"a zoom panel window not among the windows", without_guide(false), Exclusions{}.with_zoom_panel(88), std::nullopt,
         Kind::display_excluding_windows, {}, {}, false},
        {"nothing to leave out", without_guide(false), {}, std::nullopt, Kind::display_excluding_windows, {}, {},
         false},
        {"an overlay whose application is listed", without_guide(true), Exclusions{}.hiding_own_windows().with_overlay(ink),
         std::nullopt, Kind::display_excluding_applications, {}, {kSelf, kInk}, true},
        {"an overlay listed only by its window", without_guide(false), Exclusions{}.hiding_own_windows().with_overlay(ink),
         std::nullopt, Kind::display_excluding_windows, {31, 34}, {}, false},
        {"an overlay listed nowhere", without_guide(false), Exclusions{}.with_overlay(DrawingOverlay{kInk, 99}),
         Fault::OverlayNotExcludable, Kind::window, {}, {}, false},
        {"hidden own windows ignore the region guide", snapshot(false), Exclusions{}.hiding_own_windows(), std::nullopt,
         Kind::display_excluding_applications, {}, {kSelf}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve_in({CaptureTarget::Display{9}}, c.snapshot, c.exclusions);
        if (c.fault) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.fault)) << r.error().to_string();
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(r->filter.kind, c.kind);
        EXPECT_EQ(r->filter.display, 9u);
        EXPECT_EQ(r->filter.excluded_windows, c.windows);
        EXPECT_EQ(r->filter.excluded_applications, c.applications);
        EXPECT_TRUE(r->filter.excepted_windows.empty());
        EXPECT_EQ(r->zoom_panel_excluded, c.zoom_panel_excluded);
        EXPECT_EQ(r->source, (CapturedSource{CapturedSource::Kind::display, 9}));
        EXPECT_EQ(r->filter.point_pixel_scale, 2.0f);
        EXPECT_EQ(r->filter.origin, (RootOrigin{960, 0}));
    }
}

TEST(CapturePixelSize, ScalesCapsAndEvens) {
    struct Case {
        double w, h;
        float scale;
        CaptureQuality quality;
        std::uint32_t out_w, out_h;
    };
    const Case cases[] = {
        {1512, 982, 2.0f, CaptureQuality::standard, 1920, 1246},
        {1512, 982, 2.0f, CaptureQuality::retina, 3024, 1964},
        {801, 601, 1.0f, CaptureQuality::standard, 802, 602},
        {2560, 1440, 2.0f, CaptureQuality::retina60, 3840, 2160},
        {1920, 1080, 1.0f, CaptureQuality::retina, 1920, 1080},  // X11 displays: the scale is 1
        {0, 0, 1.0f, CaptureQuality::standard, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale);
        EXPECT_EQ(capture_pixel_size(c.w, c.h, c.scale, c.quality), std::pair(c.out_w, c.out_h));
    }
}

}  // namespace
