// Zoom editing on the preview on Xvfb: a session over a bundle written by the
// test, its screen area drawn in the test window with injected wheel, button
// and key events; the zoom keys, selections and undo history checked, and a
// contact sheet of the outlines, badges and region rectangles.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/preview_zoom/preview_zoom.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using core::testing::sec;
using testing::Screen;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

// The preview as the editor's central panel runs it, with the shell's closing
// of the wheel-gesture window and its commit of finished edits.
struct Preview {
    explicit Preview(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    tk::Rect rect{{20, 20}, {340, 260}};  // a 64 x 48 canvas drawn 320 x 240
    bool playing = true;
    std::string error;
    tk::CursorIcon cursor = tk::CursorIcon::Default;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ImGui::GetWindowDrawList()->AddRectFilled({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y},
                                                      IM_COL32(40, 40, 40, 255));
            if (auto r = preview_zoom::show(ui, rect, clip, playing); !r) error = r.error().text();
            cursor = ui.ctx().cursor();
            const double now = ui.ctx().time();
            if (clip.commit_at && now >= *clip.commit_at) clip.commit_at.reset();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(now);
        };
    }
};

// The screen area of that preview: 90 % of 320 x 240, centred on (180, 140).
constexpr tk::Rect kArea{{36, 32}, {324, 248}};

const tk::AccessInfo* find(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) return &a;
    return nullptr;
}

void notch(Screen& s, const std::function<void(tk::Ui&)>& draw, float lines = 1, tk::Modifiers m = {}) {
    s.inject(tk::WheelEvent{tk::WheelUnit::Line, {0, lines}, m});
    s.frame(draw, 0.06);
}

void drag(Screen& s, Vec2 from, Vec2 to, const std::function<void(tk::Ui&)>& draw) {
    s.move_to(from);
    s.frame(draw);
    s.press(from);
    s.frame(draw);
    for (int i = 1; i <= 4; ++i) {
        s.move_to({from.x + (to.x - from.x) * float(i) / 4, from.y + (to.y - from.y) * float(i) / 4});
        s.frame(draw);
    }
    s.release(to);
    s.frame(draw);
    s.frame(draw);
}

void hold(Screen& s, tk::Key key, tk::Modifiers m, bool down) { s.inject(tk::KeyEvent{key, down, false, m}); }

core::ZoomKeyframe key(double at, double scale, double x = 0.5, double y = 0.5) {
    return core::ZoomKeyframe{false, sec(at), scale, core::ZoomTarget::point({x, y})};
}

clip::Result undo(clip::Clip& c) {
    if (!clip::testing::gpu()->make_current()) return std::unexpected(core::AppError{"gpu context", {}});
    return c.apply_history(false);
}

class PreviewZoom : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override {
        preview.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    void open(const core::Manifest& m) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.manifest(m);
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        preview.emplace(*session);
    }
    // Makes editing live the way a user does: a click on the recording.
    void go_live(Screen& s) {
        s.click(kArea.center(), preview->draw());
        ASSERT_EQ(session->section, inspector::Section::Zoom);
        ASSERT_FALSE(preview->playing);
    }
    Bundle b;
    std::optional<clip::Clip> session;
    std::optional<Preview> preview;
    static inline ts::ContactSheet sheet{"preview_zoom"};
};

TEST_F(PreviewZoom, TheWheelWaitsForAClickThenThreeNotchesAreOneUndoStep) {
    Screen s({360, 280});
    open(core::testing::plain_manifest(3));
    clip::Clip& c = *session;
    c.seek(sec(1));
    auto draw = preview->draw();
    s.move_to(kArea.center());
    s.frame(draw);
    // Another section: the wheel does nothing, the hand says the recording can be clicked.
    notch(s, draw);
    EXPECT_TRUE(c.project.manifest.zoom.empty());
    EXPECT_EQ(preview->cursor, tk::CursorIcon::PointingHand);
    ASSERT_NE(find(s, "Recorded screen zoom"), nullptr);
    EXPECT_FALSE(find(s, "Recorded screen zoom")->selected);
    EXPECT_EQ(find(s, "Recorded screen zoom")->min, kArea.min);
    EXPECT_EQ(find(s, "Recorded screen zoom")->max, kArea.max);

    go_live(s);
    EXPECT_TRUE(find(s, "Recorded screen zoom")->selected);
    EXPECT_FALSE(c.selected_key.has_value());  // no key at 1 s
    EXPECT_EQ(preview->cursor, tk::CursorIcon::Grab);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();

    // Wheel with a modifier held: nothing.
    tk::Modifiers shift;
    shift.shift = true;
    notch(s, draw, 1, shift);
    EXPECT_TRUE(c.project.manifest.zoom.empty());

    for (int i = 0; i < 3; ++i) notch(s, draw);
    ASSERT_EQ(c.project.manifest.zoom.size(), 2u);
    // A holding key of the old view 0.35 s earlier, then the zoomed key at the playhead.
    EXPECT_EQ(c.project.manifest.zoom[0].at, sec(1) - sec(0.35));
    EXPECT_EQ(c.project.manifest.zoom[0].scale, 1.0);
    EXPECT_EQ(c.project.manifest.zoom[1].at, sec(1));
    EXPECT_NEAR(c.project.manifest.zoom[1].scale, std::exp(3 * 0.128), 1e-9);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(1));
    // The gesture is still open: no undo step yet.
    EXPECT_EQ(c.history().undo_list().size(), steps);
    sheet.add("three notches: 1.47x", s.image());
    // 0.26 s after the last notch the gesture closes as one step.
    s.frame(draw, 0.1);
    s.frame(draw, 0.1);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    s.frame(draw, 0.1);
    s.frame(draw, 0.1);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_TRUE(preview->error.empty()) << preview->error;
}

TEST_F(PreviewZoom, AtSixteenTheWheelWritesNothingAndAKeyAtThePlayheadIsUpdated) {
    Screen s({360, 280});
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {key(1, 16)};
    open(m);
    clip::Clip& c = *session;
    c.seek(sec(1));
    auto draw = preview->draw();
    go_live(s);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(0));  // the key at the playhead
    const std::uint64_t revision = c.revision;
    notch(s, draw);
    EXPECT_EQ(c.revision, revision);
    EXPECT_EQ(c.project.manifest.zoom, (std::vector<core::ZoomKeyframe>{key(1, 16)}));
    sheet.add("16.00x: the wheel stops", s.image());
    // Out again: the same key, lower.
    notch(s, draw, -1);
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_NEAR(c.project.manifest.zoom[0].scale, 16 * std::exp(-0.128), 1e-9);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(0));
}

TEST_F(PreviewZoom, RegionDragsZoomToTheAreaAndTinyOnesDoNothing) {
    Screen s({360, 280});
    open(core::testing::plain_manifest(3));
    clip::Clip& c = *session;
    c.seek(sec(0));  // the segment's start: no holding key
    auto draw = preview->draw();
    go_live(s);
    tk::Modifiers shift;
    shift.shift = true;
    hold(s, tk::Key::ShiftLeft, shift, true);
    s.frame(draw);
    EXPECT_EQ(preview->cursor, tk::CursorIcon::Crosshair);
    // Under 6 x 6 points: nothing.
    drag(s, {100, 100}, {105, 105}, draw);
    EXPECT_TRUE(c.project.manifest.zoom.empty());
    // The top-left quarter of the screen: scale 2 centred on it.
    s.move_to({36, 32});
    s.frame(draw);
    s.press({36, 32});
    s.frame(draw);
    s.move_to({120, 90});
    s.frame(draw);
    s.move_to({180, 140});
    s.frame(draw);
    sheet.add("region drag: the target rectangle", s.image());
    EXPECT_TRUE(c.project.manifest.zoom.empty());  // written on release only
    s.release({180, 140});
    s.frame(draw);
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_EQ(c.project.manifest.zoom[0].at, sec(0));
    EXPECT_DOUBLE_EQ(c.project.manifest.zoom[0].scale, 2.0);
    EXPECT_NEAR(c.project.manifest.zoom[0].target.as_point()->x, 0.25, 1e-9);
    EXPECT_NEAR(c.project.manifest.zoom[0].target.as_point()->y, 0.25, 1e-9);
    hold(s, tk::Key::ShiftLeft, {}, false);
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), 2u);

    // Without the modifier a drag pans: right by 72 points at scale 2 moves the centre left by 1/8.
    drag(s, {200, 140}, {272, 140}, draw);
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_NEAR(c.project.manifest.zoom[0].target.as_point()->x, 0.25, 1e-9);  // held inside the frame
    drag(s, {200, 140}, {128, 140}, draw);
    EXPECT_NEAR(c.project.manifest.zoom[0].target.as_point()->x, 0.375, 1e-9);
    EXPECT_TRUE(preview->error.empty()) << preview->error;
}

TEST_F(PreviewZoom, TheZoomAreaModifierFollowsTheBindings) {
    Screen s({360, 280});
    open(core::testing::plain_manifest(3));
    clip::Clip& c = *session;
    auto draw = preview->draw();
    Bindings bindings;
    bindings.zoom_area = GestureKey::command;
    bindings.install(s.ctx());
    go_live(s);
    tk::Modifiers shift, command;
    shift.shift = true;
    command.mac_cmd = command.command = true;
    // Shift now pans (nothing to pan at scale 1), Ctrl draws the region.
    hold(s, tk::Key::ShiftLeft, shift, true);
    drag(s, {36, 32}, {180, 140}, draw);
    EXPECT_TRUE(c.project.manifest.zoom.empty());
    hold(s, tk::Key::ShiftLeft, {}, false);
    hold(s, tk::Key::ControlLeft, command, true);
    s.frame(draw);
    EXPECT_EQ(preview->cursor, tk::CursorIcon::Crosshair);
    drag(s, {36, 32}, {180, 140}, draw);
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_DOUBLE_EQ(c.project.manifest.zoom[0].scale, 2.0);
    hold(s, tk::Key::ControlLeft, {}, false);
    s.frame(draw);
}

TEST_F(PreviewZoom, HiddenScreenOrZoomSwitchedOffMakeTheAreaInert) {
    for (const bool hide : {true, false}) {
        Screen s({360, 280});
        core::Manifest m = core::testing::plain_manifest(3);
        if (hide) m.style.hide_screen = true;
        else m.style.disable_zoom = true;
        open(m);
        clip::Clip& c = *session;
        auto draw = preview->draw();
        s.click(kArea.center(), draw);
        EXPECT_EQ(c.section, inspector::Section::Clip);
        EXPECT_TRUE(preview->playing);
        EXPECT_EQ(preview->cursor, tk::CursorIcon::Default);
        EXPECT_EQ(find(s, "Recorded screen zoom"), nullptr);
        c.section = inspector::Section::Zoom;
        preview->playing = false;
        notch(s, draw);
        EXPECT_TRUE(c.project.manifest.zoom.empty());
        sheet.add(hide ? "hidden screen: inert" : "zoom off: inert", s.image());
        preview.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
}

TEST_F(PreviewZoom, OutlineAndBadgeAreDrawnOnTheScreenArea) {
    Screen s({360, 280});
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {key(0, 2.5)};
    open(m);
    auto draw = preview->draw();
    go_live(s);
    s.frame(draw);
    // The accent outline on the area's edge, the dark badge inside its top-left corner.
    EXPECT_TRUE(ts::pixel_near(s.at({180, 32}), 0xFFA18C, 40));
    EXPECT_TRUE(ts::pixel_near(s.at({36, 140}), 0xFFA18C, 40));
    const auto badge = s.at({46, 42});
    EXPECT_LT(int(badge[0]) + badge[1] + badge[2], 3 * 40);
    sheet.add("badge 2.50x and outline", s.image());
}

}  // namespace
}  // namespace orvo::ui
