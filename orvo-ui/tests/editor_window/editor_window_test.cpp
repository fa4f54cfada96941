// Zooming and the restore frame as pure functions, X11 coordinates (y down).

#include "orvo_ui/editor_window/editor_window.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::editor_window {
namespace {

ScreenRect rect(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

std::string text(const ScreenRect& r) {
    return std::to_string(int(r.position.x)) + "," + std::to_string(int(r.position.y)) + " " + std::to_string(int(r.size.x)) +
           "x" + std::to_string(int(r.size.y));
}

TEST(EditorWindowZoom, TableOfZoomAndRestore) {
    const ScreenRect wide = rect(0, 30, 1920, 1050);     // a monitor's work area below a 30-point panel
    const ScreenRect small = rect(1920, 0, 1280, 800);   // a second, smaller monitor
    struct Case {
        const char* name;
        ScreenRect frame, visible;
        std::optional<RestoreFrame> restore;
        ScreenRect expected;
        std::optional<RestoreFrame> restore_after;
    };
    const Case cases[] = {
        {"an ordinary frame zooms to the work area and is remembered", rect(100, 130, 800, 600), wide, std::nullopt, wide,
         RestoreFrame{rect(100, 130, 800, 600), wide}},
        {"zooming replaces an older restore frame", rect(5, 40, 300, 200), wide, RestoreFrame{rect(100, 130, 800, 600), wide},
         wide, RestoreFrame{rect(5, 40, 300, 200), wide}},
        {"a zoomed window comes back to its frame", wide, wide, RestoreFrame{rect(100, 130, 800, 600), wide},
         rect(100, 130, 800, 600), RestoreFrame{rect(100, 130, 800, 600), wide}},
        {"within half a point counts as zoomed", rect(0.4f, 30.4f, 1919.6f, 1050.4f), wide,
         RestoreFrame{rect(100, 130, 800, 600), wide}, rect(100, 130, 800, 600), RestoreFrame{rect(100, 130, 800, 600), wide}},
        {"on a smaller monitor: no larger than it, kept inside", small, small, RestoreFrame{rect(100, 130, 1600, 900), wide},
         rect(1920, 0, 1280, 800), RestoreFrame{rect(100, 130, 1600, 900), wide}},
        {"on a smaller monitor: the same distance from the left and the top", small, small,
         RestoreFrame{rect(100, 130, 800, 600), wide}, rect(2020, 100, 800, 600), RestoreFrame{rect(100, 130, 800, 600), wide}},
        {"a frame far right and low is pushed back inside", small, small, RestoreFrame{rect(1500, 700, 800, 600), wide},
         rect(2400, 200, 800, 600), RestoreFrame{rect(1500, 700, 800, 600), wide}},
        {"zoomed without a restore frame: the middle 80 %", rect(0, 0, 1000, 500), rect(0, 0, 1000, 500), std::nullopt,
         rect(100, 50, 800, 400), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<RestoreFrame> restore = c.restore;
        const ScreenRect got = toggled_frame(c.frame, c.visible, restore);
        EXPECT_TRUE(same_frame(got, c.expected)) << c.name << ": " << text(got);
        EXPECT_EQ(restore, c.restore_after) << c.name;
    }
}

TEST(EditorWindowZoom, ZoomingTwiceComesBackToTheFirstFrame) {
    const ScreenRect work = rect(0, 24, 1600, 876);
    std::optional<RestoreFrame> restore;
    const ScreenRect first = rect(210, 160, 900, 500);
    const ScreenRect zoomed = toggled_frame(first, work, restore);
    EXPECT_EQ(zoomed, work);
    EXPECT_EQ(toggled_frame(zoomed, work, restore), first);
}

tk::ViewportInfo viewport(ScreenRect inside, tk::FrameExtents extents, ScreenRect monitor, ScreenRect work, bool fullscreen = false) {
    tk::ViewportInfo vp;
    vp.position = inside.position;
    vp.inner_size = inside.size;
    vp.frame_extents = extents;
    vp.monitor_area = monitor;
    vp.work_area = work;
    vp.fullscreen = fullscreen;
    return vp;
}

TEST(EditorWindowLayout, OnlyAnOrdinaryFrameBecomesTheRestoreFrame) {
    const ScreenRect monitor = rect(0, 0, 1920, 1080), work = rect(0, 30, 1920, 1050);
    const tk::FrameExtents frame{2, 2, 24, 2};
    struct Case {
        const char* name;
        tk::ViewportInfo vp;
        std::optional<RestoreFrame> expected;
    };
    const Case cases[] = {
        {"an ordinary window: its outer frame and the work area", viewport(rect(102, 124, 796, 574), frame, monitor, work),
         RestoreFrame{rect(100, 100, 800, 600), work}},
        {"filling the work area", viewport(rect(2, 54, 1916, 1024), frame, monitor, work), std::nullopt},
        {"filling the whole monitor", viewport(rect(2, 24, 1916, 1054), frame, monitor, work), std::nullopt},
        {"full screen", viewport(rect(102, 124, 796, 574), frame, monitor, work, true), std::nullopt},
        {"no monitor", viewport(rect(102, 124, 796, 574), frame, {}, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        EditorWindow w;
        w.sync_layout(c.vp, 0);
        EXPECT_EQ(w.restore_frame(), c.expected) << c.name;
    }
    // A later ordinary frame replaces the remembered one; a zoomed one keeps it.
    EditorWindow w;
    w.sync_layout(viewport(rect(102, 124, 796, 574), frame, monitor, work), 0);
    w.sync_layout(viewport(rect(2, 54, 1916, 1024), frame, monitor, work), 0);
    EXPECT_EQ(w.restore_frame(), (RestoreFrame{rect(100, 100, 800, 600), work}));
    w.sync_layout(viewport(rect(302, 224, 396, 274), frame, monitor, work), 0);
    EXPECT_EQ(w.restore_frame(), (RestoreFrame{rect(300, 200, 400, 300), work}));
}

TEST(EditorWindowLayout, TheWindowManagerDrawsTheButtonsOutsideTheContent) {
    EditorWindow w;
    EXPECT_EQ(w.titlebar_buttons(1), std::nullopt);
    EXPECT_EQ(w.titlebar_buttons(2), std::nullopt);
    EXPECT_EQ(w.fullscreen_top_inset(), 0);
    EXPECT_EQ(w.appearance(), std::nullopt);
    w.set_appearance(Appearance::Light);
    EXPECT_EQ(w.appearance(), Appearance::Light);
}

}  // namespace
}  // namespace orvo::ui::editor_window
