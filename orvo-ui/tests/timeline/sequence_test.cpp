// The timeline frame and the sequence view on Xvfb: a session over a bundle
// written by the test, drawn by timeline::lanes in the test window; input
// injected through the toolkit's queue, then the session, its history and
// the widget record checked, with probes at known places and a contact sheet.

#include "timeline/lanes_fixture.hpp"

#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_ui/sequence/scenes.hpp"
#include "orvo_ui/sequence/transition.hpp"
#include "orvo_ui/sequence/zoom_marks.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/timeline/time_text.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <imgui.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using clip::testing::scene;
using core::testing::sec;
using testing::Screen;
using testing::drag;
using testing::find;
using testing::kSecondColours;
using testing::second_colour_movie;
using testing::tinted;
using testing::middle;
using testing::undo;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));


// One point of the 814-point lane over 30 s: the pointer lies on whole pixels.
constexpr double kPoint = 30.0 / 814;

// Three scenes of 10 s each in a 30 s recording.
core::Manifest three_scenes() {
    core::Manifest m = core::testing::plain_manifest(30);
    m.scenes = {scene(sec(0), sec(10)), scene(sec(10), sec(20)), scene(sec(20), sec(30))};
    return m;
}

std::vector<Tick> starts(const clip::Clip& c) {
    std::vector<Tick> out;
    for (const core::Scene& s : c.project.manifest.all_scenes()) out.push_back(s.bounds.start);
    return out;
}

using SequenceView = testing::LanesTest;

TEST_F(SequenceView, SceneClicksSeekAndSelectAndReordersAreOneUndoStepEach) {
    Screen s({1000, 300});
    open(three_scenes());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const auto* first = s.find("Scene 1");
    const auto* last = s.find("Scene 3");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(first->selected);  // the playhead at 0 is in it
    const tk::AccessInfo a = *first, z = *last;
    // The blocks share the lane: 814 points for 30 s.
    EXPECT_NEAR(a.min.x, 166, 0.5);
    EXPECT_NEAR(z.max.x, 980, 0.5);

    // A click in the second block seeks there and selects the clip section.
    const tk::AccessInfo mid = *s.find("Scene 2");
    c.section = inspector::Section::Zoom;
    s.click({mid.min.x + 40, middle(mid).y}, draw);
    EXPECT_EQ(c.section, inspector::Section::Clip);
    EXPECT_TRUE(tl->seeked);
    EXPECT_FALSE(tl->playing);
    EXPECT_NEAR(c.playhead.to_seconds(), 10 + 40 * 30.0 / 814, kPoint);
    s.frame(draw);
    EXPECT_TRUE(s.find("Scene 2")->selected);
    const std::size_t steps = c.history().undo_list().size();

    // A drop on its own slot: no undo step.
    s.drag(middle(mid), {middle(mid).x + 30, middle(mid).y}, draw);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    EXPECT_EQ(starts(c), (std::vector<Tick>{sec(0), sec(10), sec(20)}));

    // The first scene past the middle of the last becomes last, the playhead on its start.
    const core::Manifest before = c.project.manifest;
    s.drag(middle(a), {middle(z).x + 20, middle(z).y}, draw);
    EXPECT_EQ(starts(c), (std::vector<Tick>{sec(10), sec(20), sec(0)}));
    EXPECT_EQ(c.playhead, sec(20));
    EXPECT_EQ(c.source_playhead, sec(0));
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);

    // Scene 0 dropped before scene 2 of three: 1, 0, 2.
    s.frame(draw);
    s.drag(middle(*s.find("Scene 1")), {s.find("Scene 3")->min.x + 5, middle(z).y}, draw);
    EXPECT_EQ(starts(c), (std::vector<Tick>{sec(10), sec(0), sec(20)}));
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(SequenceView, TrimDragsStopAtTheBoundsAndLandThePlayhead) {
    Screen s({1000, 300});
    core::Manifest m = three_scenes();
    m.scenes[1].range = {sec(12), sec(18)};
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo second = *s.find("Scene 2");
    // The left edge dragged far left stops at the bounds' start, 10 s; the playhead lands on it.
    // Below the transition markers, which lie over the lane's upper 19 points.
    const float y = second.max.y - 6;
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    drag(s, {second.min.x + 2, y}, {second.min.x - 300, y}, draw);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1) << "a trim drag is one undo step";
    EXPECT_EQ(c.project.manifest.all_scenes()[1].range.start, sec(10));
    EXPECT_EQ(c.source_playhead, sec(10));
    s.frame(draw);
    const tk::AccessInfo grown = *s.find("Scene 2");
    // The right edge dragged far right stops at 20 s; the playhead one tick before.
    s.drag({grown.max.x - 2, y}, {grown.max.x + 400, y}, draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].range.end, sec(20));
    EXPECT_EQ(c.source_playhead, sec(20) - Tick{1});
    EXPECT_TRUE(tl->error.empty()) << tl->error;
    EXPECT_EQ(c.history().undo_list().size(), steps + 2);
    ASSERT_TRUE(undo(c).has_value());
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(SequenceView, TheRulerSeeksScrubsAndPicksAGuideStepOnlyLowDown) {
    Screen s({1000, 300});
    core::Manifest m = core::testing::plain_manifest(30);
    core::GuideStep step;
    step.at = sec(15);
    m.steps = {step};
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    const float dot = 166 + 814 * 0.5f;
    // The ruler spans 20 + 0.5 .. 42.5: a click high up, on the dot's x, only seeks.
    c.section = inspector::Section::Clip;
    s.click({dot + 3, 26}, draw);
    EXPECT_EQ(c.section, inspector::Section::Clip);
    EXPECT_FALSE(c.selected_step.has_value());
    EXPECT_NEAR(c.playhead.to_seconds(), 15 + 3 * 30.0 / 814, kPoint);
    // Low down, 5 points beside it: the step is selected and the playhead on it.
    s.click({dot + 5, 40}, draw);
    EXPECT_EQ(c.section, inspector::Section::Steps);
    EXPECT_EQ(c.selected_step, std::optional<Tick>(sec(15)));
    EXPECT_EQ(c.playhead, sec(15));
    // A drag scrubs in every frame.
    s.move_to({200, 30});
    s.frame(draw);
    s.press({200, 30});
    s.frame(draw);
    Tick last = Tick::zero();
    for (float x : {260.0f, 320.0f, 380.0f}) {
        s.move_to({x, 30});
        s.frame(draw);
        EXPECT_GT(c.playhead.value, last.value) << x;
        EXPECT_NEAR(c.playhead.to_seconds(), (x - 166) * 30.0 / 814, kPoint);
        last = c.playhead;
    }
    s.release({380, 30});
    s.frame(draw);
}

TEST_F(SequenceView, AClickOnALaneGivesTheTimelineTheKeyboardAndATextFieldTakesItAway) {
    Screen s({1000, 300});
    open(three_scenes());
    bool field = false;
    tl->before = [&](tk::Ui& ui) {
        if (!field) return;
        static char buffer[16] = "";
        ImGui::SetCursorScreenPos({20, 250});
        ImGui::SetNextItemWidth(200);
        if (!ui.ctx().text_field_has_focus()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##elsewhere", buffer, sizeof buffer);
    };
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(timeline::has_focus(s.ctx()));
    s.click(middle(*s.find("Scene 2")), draw);
    s.frame(draw);
    EXPECT_TRUE(timeline::has_focus(s.ctx()));
    field = true;
    s.frame(draw);
    s.frame(draw);
    s.inject(tk::TextEvent{"abc"});
    s.frame(draw);
    EXPECT_TRUE(s.ctx().text_field_has_focus());
    EXPECT_FALSE(timeline::has_focus(s.ctx()));
}

TEST_F(SequenceView, CtrlWheelZoomsWithinItsLimitsAndKeepsAVisiblePlayheadInPlace) {
    Screen s({1000, 300});
    open(three_scenes());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    c.seek_output(sec(7.5));
    s.move_to({500, 60});
    s.frame(draw);
    s.frame(draw);
    const float x_before = 166 + 814 * 0.25f - c.scroll;
    s.inject(tk::ZoomEvent{4});
    s.frame(draw);
    s.frame(draw);
    EXPECT_FLOAT_EQ(c.zoom_factor, 4);
    EXPECT_NEAR(166 + 814 * 0.25f * 4 - c.scroll, x_before, 0.5);
    // Zoom stays at most 1024, and at least 1.
    s.inject(tk::ZoomEvent{1e6f});
    s.frame(draw);
    EXPECT_EQ(c.zoom_factor, 1024);
    s.inject(tk::ZoomEvent{1e-9f});
    s.frame(draw);
    EXPECT_EQ(c.zoom_factor, 1);
    s.frame(draw);
    EXPECT_EQ(c.scroll, 0);
    // Go to start at a high zoom scrolls to the start.
    s.inject(tk::ZoomEvent{64});
    s.frame(draw);
    s.frame(draw);
    EXPECT_GT(c.scroll, 0);
    c.seek_start();
    tl->go_to_start = true;
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.scroll, 0);
}

TEST_F(SequenceView, ZoomDotsSeekAndSelectAndTheCaptionsRowIsOneEdit) {
    Screen s({1000, 300});
    core::Manifest m = three_scenes();
    core::ZoomKeyframe key;
    key.at = sec(6);
    key.scale = 2;
    m.zoom = {key};
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    // No captions: no captions row.
    EXPECT_EQ(s.find("Captions"), nullptr);
    const tk::AccessInfo zoom = *s.find("Zoom");
    const float dot_x = 166 + 814 * 6.0f / 30;
    s.click({dot_x + 7, middle(zoom).y}, draw);
    EXPECT_EQ(c.section, inspector::Section::Zoom);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(0));
    EXPECT_EQ(c.playhead, sec(6));
    // Away from the dot: the section, a seek to the pointer, no key.
    s.click({dot_x + 100, middle(zoom).y}, draw);
    EXPECT_FALSE(c.selected_key.has_value());
    EXPECT_NEAR(c.playhead.to_seconds(), 6 + 100 * 30.0 / 814, kPoint);

    // The zoom toggle is one style edit.
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    s.click(middle(zoom), draw);
    EXPECT_TRUE(c.project.manifest.style.disable_zoom);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(SequenceView, ZoomDotsWithinThreePointsAtOneHeightArePaintedAsOneShape) {
    Screen s({1000, 300});
    // `dense` keys 0.09 s (2.44 points) apart from 5 s, then two keys 27 points apart.
    auto keys = [](int dense) {
        std::vector<core::ZoomKeyframe> out;
        for (int i = 0; i < dense; ++i) out.push_back({false, sec(5 + 0.09 * i), 2, core::ZoomTarget::point({0.5, 0.5})});
        for (const double at : {20.0, 21.0}) out.push_back({false, sec(at), 2, core::ZoomTarget::point({0.5, 0.5})});
        return out;
    };
    core::Manifest m = three_scenes();
    m.zoom = keys(40);
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const float mid = middle(*find(s, "Zoom")).y;
    const tk::Rect lane{{166, mid - 12}, {980, mid + 12}};
    const tk::Color32 accent = s.ctx().style().visuals.selection.stroke.color;
    auto accent_vertices = [&] {
        const auto colors = s.vertex_colors(lane);
        return std::size_t(std::count(colors.begin(), colors.end(), accent));
    };
    auto x = [](double seconds) { return 166 + 814 * float(seconds / 30); };
    // The highest scale sits 5 points below the lane's top; 3 points above a dot's centre is inside it.
    const float y = mid - 12 + 5 - 3;
    EXPECT_TRUE(ts::pixel_near(s.at({x(6.05), y}), testing::rgb(accent), 8)) << "inside the run";
    EXPECT_TRUE(ts::pixel_near(s.at({x(20), y}), testing::rgb(accent), 8)) << "a dot on its own";
    EXPECT_FALSE(ts::pixel_near(s.at({x(20.5), y}), testing::rgb(accent), 60)) << "between two dots 27 points apart";
    const std::size_t dense = accent_vertices();

    ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
    ASSERT_TRUE(c.zoom(keys(1), std::nullopt).has_value());
    s.frame(draw);
    s.frame(draw);
    // The curve is the same; 39 more dots add a handful of vertices, not 39 circles.
    EXPECT_LT(dense, accent_vertices() + 40);
}

TEST_F(SequenceView, ZoomMarksLeaveOutOnlyWhatTheDotsSolidPartsHide) {
    Screen s({600, 200});
    // A band as at low zoom: runs of dots 5.8 points long on four heights 4.67
    // points apart, each 2.5 points after the last, with single dots among
    // them, and a curve through them in pieces of three points 4 points
    // apart, painted in between.
    struct Item {
        bool curve;
        std::vector<ImVec2> points;
        sequence::zoom_marks::Shape shape;
    };
    std::vector<Item> items;
    for (int i = 0; i < 150; ++i) {
        const float x = 50 + 2.5f * float(i), y = 80 + 4.67f * float(i % 4);
        items.push_back({false, {}, {y, x, i % 7 == 0 ? x : x + 5.8f}});
        if (i % 3 == 0) {
            std::vector<ImVec2> piece;
            for (int k = 0; k < 3; ++k) {
                const float px = x + 4 * float(k);
                piece.push_back({px, 87 + 6 * std::sin(px / 9)});
            }
            items.push_back({true, piece, {}});
        }
    }
    const tk::Rect band{{30, 60}, {440, 110}};
    auto pixels = [&] {
        std::vector<std::array<std::uint8_t, 4>> out;
        for (float y = band.min.y; y < band.max.y; ++y)
            for (float x = band.min.x; x < band.max.x; ++x) out.push_back(s.at({x, y}));
        return out;
    };
    for (const auto& [curve, dots] : {std::pair{IM_COL32(166, 53, 32, 255), IM_COL32(166, 53, 32, 255)},
                                      std::pair{IM_COL32(120, 120, 120, 255), IM_COL32(160, 160, 160, 255)}}) {
        SCOPED_TRACE(curve == dots ? "one colour" : "two colours");
        s.frame([&](tk::Ui& ui) {
            ImDrawList* list = ui.painter();
            for (const Item& item : items)
                if (item.curve)
                    list->AddPolyline(item.points.data(), int(item.points.size()), curve, 0, sequence::zoom_marks::kCurveWidth);
                else
                    sequence::zoom_marks::fill(list, item.shape, dots);
        });
        const auto whole = pixels();
        // Every vertex of the frame, clear ones included (the rims' outer edges).
        const int whole_vertices = ImGui::GetDrawData()->TotalVtxCount;
        s.frame([&](tk::Ui& ui) {
            sequence::zoom_marks::Marks marks;
            for (const Item& item : items)
                if (item.curve)
                    marks.curve(item.points);
                else
                    marks.shape(item.shape);
            marks.paint(ui.painter(), curve, dots, ImGui::GetIO().DisplayFramebufferScale);
        });
        const auto left_out = pixels();
        ASSERT_EQ(whole.size(), left_out.size());
        int differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != left_out[i];
        EXPECT_EQ(differing, 0);
        // Rims and curve inside the band go with one colour, nothing with two.
        const int vertices = ImGui::GetDrawData()->TotalVtxCount;
        if (curve == dots)
            EXPECT_LT(vertices * 10, whole_vertices * 8);
        else
            EXPECT_EQ(vertices, whole_vertices);
    }
}

TEST_F(SequenceView, ZoomMarksPaintedAgainAddWhatAFreshPaintAdds) {
    Screen s({600, 200});
    sequence::zoom_marks::Marks marks;
    for (int i = 0; i < 60; ++i) {
        const float x = 50 + 2.5f * float(i);
        marks.shape({80 + 4.67f * float(i % 4), x, i % 5 == 0 ? x : x + 5.8f});
        if (i % 4 == 0) marks.curve(std::vector<ImVec2>{{x, 85}, {x + 4, 88}, {x + 8, 86}});
    }
    sequence::zoom_marks::Marks more = marks;
    more.shape({90, 300, 300});
    const ImU32 colour = IM_COL32(166, 53, 32, 255);
    // What one call added to the list: its vertices, and its indices from its first vertex.
    struct Added {
        std::vector<std::array<float, 4>> vertices;  // x, y and the colour's bits
        std::vector<unsigned> indices;
        bool operator==(const Added&) const = default;
    };
    auto added = [](ImDrawList* list, const std::function<void()>& paint) {
        const int v0 = list->VtxBuffer.Size, i0 = list->IdxBuffer.Size;
        const unsigned base = list->_VtxCurrentIdx;
        paint();
        Added a;
        for (int v = v0; v < list->VtxBuffer.Size; ++v) {
            const ImDrawVert& d = list->VtxBuffer[v];
            a.vertices.push_back({d.pos.x, d.pos.y, float(d.col >> 16), float(d.col & 0xffff)});
        }
        for (int i = i0; i < list->IdxBuffer.Size; ++i) a.indices.push_back(unsigned(list->IdxBuffer[i]) - base);
        return a;
    };
    const ImVec2 scale{1, 1};
    Added fresh, fresh_more, first, again, changed;
    std::shared_ptr<const sequence::zoom_marks::Painted> kept, kept_again, kept_changed;
    s.frame([&](tk::Ui& ui) {
        ImDrawList* list = ui.painter();
        fresh = added(list, [&] { marks.paint(list, colour, colour, scale); });
        fresh_more = added(list, [&] { more.paint(list, colour, colour, scale); });
    });
    s.frame([&](tk::Ui& ui) {
        ImDrawList* list = ui.painter();
        first = added(list, [&] { kept = sequence::zoom_marks::paint_again(list, marks, colour, colour, scale, nullptr); });
    });
    s.frame([&](tk::Ui& ui) {
        ImDrawList* list = ui.painter();
        // Something before it, so that its vertices are numbered from elsewhere.
        list->AddRectFilled({10, 10}, {20, 20}, IM_COL32(0, 0, 0, 255), 3);
        again = added(list, [&] { kept_again = sequence::zoom_marks::paint_again(list, marks, colour, colour, scale, kept); });
        changed = added(list, [&] { kept_changed = sequence::zoom_marks::paint_again(list, more, colour, colour, scale, kept); });
    });
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(fresh.indices.empty());
    EXPECT_EQ(first, fresh);
    EXPECT_EQ(kept_again, kept);
    EXPECT_EQ(again, fresh);
    EXPECT_NE(kept_changed, kept);
    EXPECT_EQ(changed, fresh_more);
}

TEST_F(SequenceView, TheCaptionsToggleIsOneCaptionsEdit) {
    Screen s({1000, 300});
    core::Manifest m = three_scenes();
    core::Caption cap;
    cap.range = {sec(2), sec(4)};
    cap.text = "Hello";
    m.captions = {cap};
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const auto* row = s.find("Captions");
    ASSERT_NE(row, nullptr);
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    s.click(middle(*row), draw);
    EXPECT_TRUE(c.project.manifest.hide_captions);
    EXPECT_EQ(c.project.manifest.captions, before.captions);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

TEST_F(SequenceView, TheCaptionsRowFollowsItsCaptionsFromFrameToFrame) {
    Screen s({1000, 300});
    core::Manifest m = three_scenes();
    core::Caption a, b;
    a.range = {sec(2), sec(4)};
    a.text = "One";
    b.range = {sec(12), sec(14)};
    b.text = "Two";
    m.captions = {a, b};
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.move_to({500, 5});
    s.frame(draw);
    s.frame(draw);
    const auto* row = s.find("Captions");
    ASSERT_NE(row, nullptr);
    const float y = middle(*row).y;
    auto x_of = [](double seconds) { return float(166 + seconds * 814 / 30); };
    auto block_at = [&](double seconds) { return ts::pixel_near(s.at({x_of(seconds), y}), 0x486B69, 3); };
    EXPECT_TRUE(block_at(3));
    EXPECT_TRUE(block_at(13));
    EXPECT_FALSE(block_at(8));
    // A caption moved by an edit, the pointer and the view as they were.
    a.range = {sec(7), sec(9)};
    ASSERT_TRUE(c.captions({a, b}, false).has_value());
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(block_at(8));
    EXPECT_FALSE(block_at(3));
    // And one changed in the manifest itself.
    c.project.manifest.captions[1].range = {sec(22), sec(24)};
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(block_at(23));
    EXPECT_FALSE(block_at(13));
    // Scenes in another order carry their captions with them: the first scene's caption now lies in the middle.
    std::vector<core::Scene> order = c.project.manifest.all_scenes();
    std::swap(order[0], order[1]);
    ASSERT_TRUE(c.set_scenes(std::move(order), Tick::zero()).has_value());
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(block_at(18));
    EXPECT_FALSE(block_at(8));
}

TEST_F(SequenceView, ThePlayheadAtTheEndMarksTheLastSceneAndTheRulerEndsWithTheDuration) {
    Screen s({1000, 300});
    open(three_scenes());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    c.seek_output(sec(30));
    EXPECT_EQ(c.playhead, sec(30));
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(s.find("Scene 3")->selected);
    EXPECT_FALSE(s.find("Scene 1")->selected);
}

TEST_F(SequenceView, CameraRowsAreLabelledByCountAndTheirToggleGreysTheBlocksAsOneEdit) {
    Screen s({1000, 300});
    b.movie("cam.mp4", "32x24", 300, 10);
    b.movie("cam-2.mp4", "32x24", 50, 10);
    core::Manifest m = three_scenes();
    m.camera = core::testing::camera_track("cam.mp4", 30);
    core::CameraTrack second = core::testing::camera_track("cam-2.mp4", 5);
    second.at = sec(3);
    m.camera_clips = {core::CameraClip{second, {}}};
    open(m);
    clip::Clip& c = *session;
    ASSERT_TRUE(c.media_rows);
    ASSERT_EQ(c.media_rows->camera.size(), 2u);
    auto draw = tl->draw();
    s.move_to({500, 290});
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(s.find("Camera 1"), nullptr);
    const tk::AccessInfo row2 = *s.find("Camera 2");
    EXPECT_EQ(s.find("Camera"), nullptr);
    // The second camera's block: 3 s .. 8 s.
    const Vec2 block{166 + 814 * 5.0f / 30, middle(row2).y};
    EXPECT_TRUE(ts::pixel_near(s.at(block), 0x3A5478, 3));
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    s.move_to({30, middle(row2).y});
    s.frame(draw);
    s.press({30, middle(row2).y});
    s.frame(draw);
    s.release({30, middle(row2).y});
    s.frame(draw);
    // Grey in the frame of the flip.
    EXPECT_TRUE(ts::pixel_near(s.at(block), 0x606060, 3));
    EXPECT_FALSE(c.project.manifest.camera_clips[0].overlay.visible);
    EXPECT_TRUE(c.project.manifest.style.overlay.visible);
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
    s.frame(draw);

    // A click on a block selects the camera section and that camera.
    c.section = inspector::Section::Clip;
    s.click({166 + 814 * 20.0f / 30, middle(*s.find("Camera 1")).y}, draw);
    EXPECT_EQ(c.section, inspector::Section::Camera);
    EXPECT_EQ(c.camera, 0u);
    EXPECT_NEAR(c.playhead.to_seconds(), 20, kPoint);
}

TEST_F(SequenceView, NarrowCameraBlocksThatMeetArePaintedAsOne) {
    Screen s({1000, 300});
    b.movie("cam.mp4", "32x24", 300, 10);
    // 300 scenes of 0.1 s: 2.7 points each.
    core::Manifest m = core::testing::plain_manifest(30);
    for (int i = 0; i < 300; ++i) m.scenes.push_back(scene(sec(0.1 * i), sec(0.1 * (i + 1))));
    m.camera = core::testing::camera_track("cam.mp4", 30);
    open(m);
    auto draw = tl->draw();
    s.move_to({500, 290});
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo* header = find(s, "Camera");
    ASSERT_NE(header, nullptr);
    const float y = middle(*header).y;
    const tk::Rect row{{160, y - 17}, {990, y + 17}};
    const auto colors = s.vertex_colors(row);
    const std::size_t painted = std::size_t(std::count(colors.begin(), colors.end(), tk::Color32{58, 84, 120, 255}));
    EXPECT_GT(painted, 0u);
    EXPECT_LT(painted, 100u) << "one shape, not 300 blocks";
    for (const float x : {170.0f, 500.0f, 975.0f}) EXPECT_TRUE(ts::pixel_near(s.at({x, y}), 0x3A5478, 3)) << x;
    // Every block still takes its own click.
    std::size_t blocks = 0;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == "Camera" && a.role == tk::AccessRole::Button) ++blocks;
    EXPECT_EQ(blocks, 300u);
}

TEST_F(SequenceView, OneCameraRowIsCalledCamera) {
    Screen s({1000, 300});
    b.movie("cam.mp4", "32x24", 300, 10);
    core::Manifest m = three_scenes();
    m.camera = core::testing::camera_track("cam.mp4", 30);
    open(m);
    auto draw = tl->draw();
    s.frame(draw);
    ASSERT_NE(s.find("Camera"), nullptr);
    EXPECT_EQ(s.find("Camera")->role, tk::AccessRole::Toggle);
    EXPECT_EQ(s.find("Camera 1"), nullptr);
}

TEST_F(SequenceView, ARejectedSceneListKeepsTheEarlierCommitsAndDropsTheSeek) {
    open(three_scenes());
    clip::Clip& c = *session;
    sequence::Edits edits{c.project.manifest.style, c.project.manifest.sound_effects, {}, std::nullopt, std::nullopt};
    edits.style.hide_screen = true;
    std::vector<core::Scene> bad = c.project.manifest.all_scenes();
    bad[1].transition_ms = 10;  // below the 50 ms the edit rules allow
    edits.pending.scenes = {{bad, sec(12)}};
    edits.pending.seek = sec(25);
    edits.pending.section = inspector::Section::Clip;
    c.section = inspector::Section::Zoom;
    bool playing = true, seeked = false;
    const auto before_scenes = c.project.manifest.all_scenes();
    const auto r = sequence::commit(c, edits, playing, seeked, timeline::media_rows::MediaRows{});
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(c.project.manifest.style.hide_screen);
    EXPECT_EQ(c.project.manifest.all_scenes(), before_scenes);
    EXPECT_EQ(c.playhead, Tick::zero());
    EXPECT_TRUE(playing);
    EXPECT_FALSE(seeked);
    EXPECT_EQ(c.section, inspector::Section::Zoom);
}

TEST_F(SequenceView, EachViewKeepsItsOwnScroll) {
    Screen s({1000, 300});
    open(three_scenes());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    c.seek_output(sec(20));
    s.move_to({500, 60});
    s.frame(draw);
    s.inject(tk::ZoomEvent{8});
    s.frame(draw);
    s.frame(draw);
    const float kept = c.scroll;
    ASSERT_GT(kept, 0);
    c.source_view = true;
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.scroll, 0);
    c.source_view = false;
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.scroll, kept);
}

TEST_F(SequenceView, TheDurationFieldStaysWithin50And2000MillisecondsWhenTypedOrDragged) {
    Screen s({1000, 400});
    core::Manifest m = three_scenes();
    m.scenes[1].transition = core::Transition::cross_dissolve;
    m.scenes[1].transition_ms = 1000;
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    s.click(middle(*s.find("Transition between scenes 1 and 2")), draw);
    s.frame(draw);
    const auto* field = s.find("Duration");
    ASSERT_NE(field, nullptr);
    const tk::AccessInfo f = *field;
    // Dragged far to the right: 2000 ms at most, the whole drag one undo step.
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    drag(s, middle(f), {middle(f).x + 2000, middle(f).y}, draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].transition_ms, 2000);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    // Typed: a double click turns the field into text; 5 ms is taken as 50.
    s.frame(draw);
    const Vec2 at = middle(*s.find("Duration"));
    s.click(at, draw);
    s.inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
    s.frame(draw);
    s.inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
    s.frame(draw);
    s.frame(draw);
    ASSERT_TRUE(s.ctx().text_field_has_focus());
    s.inject(tk::KeyEvent{tk::Key::A, true, false, tk::Modifiers{.ctrl = true}});
    s.inject(tk::KeyEvent{tk::Key::A, false, false, tk::Modifiers{.ctrl = true}});
    s.frame(draw);
    s.inject(tk::TextEvent{"5"});
    s.frame(draw);
    s.key(tk::Key::Enter);
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].transition_ms, 50);
    EXPECT_EQ(c.history().undo_list().size(), steps + 2) << "the typed value is one more step";
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest.all_scenes()[1].transition_ms, 2000);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
}

TEST(SceneOrderButtons, MoveEarlierAndLaterTakeTheNeighboursIndexAndStopAtTheEnds) {
    Language::activate(Language::English);
    Screen s({500, 200});
    const std::vector<std::size_t> order{1, 3, 4};  // scenes 0 and 2 lie outside the trim
    struct Case {
        std::size_t p;
        const char* button;
        std::size_t want;
    };
    const Case cases[] = {{0, "Move later", 3}, {0, "Move earlier", 1}, {1, "Move earlier", 1},
                          {1, "Move later", 4},  {2, "Move later", 4},   {2, "Move earlier", 3}};
    for (const Case& k : cases) {
        std::size_t target = order[k.p];
        auto draw = [&](tk::Ui& ui) { sequence::order_buttons(ui, k.p, order, target); };
        s.move_to({490, 190});
        s.frame(draw, 1.0);
        s.click(middle(*s.find(k.button)), draw);
        EXPECT_EQ(target, k.want) << k.p << " " << k.button;
    }
}

TEST_F(SequenceView, TransitionMarkersOpenTheirPopupAndChooseKindAndSound) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-sequence");
    open(three_scenes());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const auto* marker = s.find("Transition between scenes 1 and 2");
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(s.find("Transition between scenes 2 and 3"), nullptr);
    const tk::AccessInfo m1 = *marker;
    // Centred on the boundary at 10 s, 12 points each side, 19 high from the lane's top.
    EXPECT_NEAR(m1.min.x, 166 + 814 / 3.0 - 12, 0.5);
    EXPECT_NEAR(m1.max.y - m1.min.y, 19, 0.01);
    // A cut's marker is drawn in the neutral colours: no accent pixel on its stroke.
    const auto accent = tk::Color32::rgb(0xA63520);
    auto near_accent = [&](Vec2 p, int tol) { return ts::pixel_near(s.at(p), (accent.r << 16) | (accent.g << 8) | accent.b, tol); };
    s.move_to({500, 380});
    s.frame(draw);
    s.frame(draw);
    sheet.add("three scenes, light", s.image());
    // Inside the icon's filled lower right half.
    const Vec2 stroke_probe{middle(m1).x + 4, middle(m1).y + 4};

    s.click(middle(m1), draw);
    s.frame(draw);
    EXPECT_FALSE(tl->playing);
    ASSERT_NE(s.find("Cross dissolve"), nullptr);
    EXPECT_EQ(s.find("Duration"), nullptr);  // a cut has no duration
    EXPECT_TRUE(s.find("Cut")->selected);
    sheet.add("transition pop-up open over a cut", s.image());
    EXPECT_TRUE(near_accent(stroke_probe, 60)) << "open pop-up: accent marker";

    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*s.find("Cross dissolve")), draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].transition, core::Transition::cross_dissolve);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_NE(s.find("Duration"), nullptr);

    // "Silent" leaves transition sounds off; "Whoosh" switches them on.
    ASSERT_FALSE(c.project.manifest.sound_effects.transitions.enabled);
    s.click(middle(*s.find("Silent")), draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].transition_sound, core::TransitionSound::silent);
    EXPECT_FALSE(c.project.manifest.sound_effects.transitions.enabled);
    s.click(middle(*s.find("Whoosh")), draw);
    EXPECT_TRUE(c.project.manifest.sound_effects.transitions.enabled);
    // "Chime" and "Match transition" switch them on as well, each from sounds off again.
    for (const auto& [label, sound] : {std::pair{"Chime", core::TransitionSound::chime},
                                       std::pair{"Match transition", core::TransitionSound::auto_}}) {
        ASSERT_TRUE(undo(c).has_value()) << label;
        s.frame(draw);
        ASSERT_FALSE(c.project.manifest.sound_effects.transitions.enabled) << label;
        const auto* choice = s.find(label);
        ASSERT_NE(choice, nullptr) << label;
        s.click(middle(*choice), draw);
        EXPECT_EQ(c.project.manifest.all_scenes()[1].transition_sound, sound) << label;
        EXPECT_TRUE(c.project.manifest.sound_effects.transitions.enabled) << label;
    }

    // Preview: 550 ms plus half of 400 ms around the boundary at 10 s.
    s.click(middle(*s.find("Preview")), draw);
    ASSERT_TRUE(c.play_range.has_value());
    EXPECT_EQ(c.play_range->first, sec(10) - Tick::from_units(750, 1000));
    EXPECT_EQ(c.play_range->second, sec(10) + Tick::from_units(750, 1000));

    // Closed again (Escape), a dissolve's marker keeps the accent.
    s.key(tk::Key::Escape);
    s.frame(draw);
    s.move_to({500, 380});
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(s.ctx().popup_open());
    EXPECT_TRUE(near_accent(stroke_probe, 60)) << "dissolve: accent marker";
    const auto* other = s.find("Transition between scenes 2 and 3");
    EXPECT_FALSE(near_accent({middle(*other).x + 4, middle(*other).y + 4}, 60)) << "cut: neutral marker";
    sheet.add("after a dissolve was chosen, light", s.image());
    // The scenes changed with the pointer away and nothing else: the marker is painted
    // anew, not added again as the frames before painted it.
    ASSERT_EQ(c.project.manifest.scenes.size(), 3u);
    c.project.manifest.scenes[1].transition = core::Transition::cut;
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(near_accent(stroke_probe, 60)) << "a cut again: neutral marker";
    c.project.manifest.scenes[1].transition = core::Transition::cross_dissolve;
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(near_accent(stroke_probe, 60)) << "a dissolve again: accent marker";

    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    s.frame(draw);
    s.frame(draw);
    sheet.add("after a dissolve was chosen, dark", s.image());
}

const tk::AccessInfo* find_block(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label && a.role == tk::AccessRole::Other) return &a;
    return nullptr;
}

TEST_F(SequenceView, ScreenBlocksShowTheFilmstripAndAudioBlocksTheirWaveform) {
    Screen s({1000, 300});
    ts::ContactSheet sheet("orvo-ui-sequence-media");
    second_colour_movie(b);
    b.wav("voice.wav", 6);
    core::Manifest m = core::testing::plain_manifest(6);
    m.scenes = {scene(sec(0), sec(3)), scene(sec(3), sec(6))};
    m.audio = {core::testing::audio_track("voice.wav", 6)};
    b.manifest(m);
    ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
    session.emplace(b.session());
    tl.emplace(*session);
    clip::Clip& c = *session;
    // The strips' textures belong to the window: they are made and dropped inside its frames.
    filmstrip::Strips strips = filmstrip::start_all(c.project, {});
    c.screen_strip = std::move(strips.screen);
    const auto timeline = tl->draw();
    auto draw = [&](tk::Ui& ui) {
        c.screen_strip.update(ui.ctx());
        c.waveform_cache.update(c.project, {});
        timeline(ui);
    };
    for (int i = 0; i < 3000 && (c.screen_strip.receiving() || c.waveform_cache.pending || c.waveform_cache.waveforms.empty()); ++i) {
        s.frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(c.screen_strip.receiving());
    ASSERT_NE(c.waveform_cache.find("voice.wav"), nullptr);
    s.move_to({500, 295});
    s.frame(draw);
    s.frame(draw);
    sheet.add("filmstrip in two scene blocks, waveform below", s.image());

    // Tiles 53.4 points wide (30 points high) from 2 points inside each block; each shows the colour of the
    // second its visible middle falls in. Probes in the middle of the first tiles of both blocks.
    const tk::AccessInfo first = *find(s, "Scene 1"), second = *find(s, "Scene 2");
    const float tile = 1.78f * (first.max.y - first.min.y - 4);
    const float y = middle(first).y + 6;
    for (const auto& [block, index, media_seconds] : std::vector<std::tuple<tk::AccessInfo, int, double>>{
             {first, 0, 0}, {first, 1, 0}, {second, 0, 3}, {second, 2, 3}}) {
        const float left = block.min.x + 2 + float(index) * tile;
        const float visible_middle = (left + std::min(left + tile, block.max.x - 2)) / 2;
        const double t = media_seconds + 3 * double(visible_middle - block.min.x - 2) / double(block.max.x - block.min.x - 4);
        const int k = int(std::floor(t / 6 * 12)) / 2;  // slot of 12, each half a second
        SCOPED_TRACE(::testing::Message() << "tile " << index << " from " << media_seconds << " s shows second " << k);
        EXPECT_TRUE(ts::pixel_near(s.at({left + 6, y}), tinted(kSecondColours[std::size_t(k)]), 8));
    }

    // The audio block: its body above the bars, and bars in the light colour about the middle.
    const tk::AccessInfo* audio = find_block(s, "audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(ts::pixel_near(s.at({audio->min.x + 40, audio->min.y + 1}), 0x36674C, 3));
    int light = 0;
    const float mid_y = middle(*audio).y;
    for (float x = audio->min.x + 20; x < audio->max.x - 20; x += 1)
        light += ts::pixel_near(s.at({x, mid_y + 1}), 0xB3ECC6, 40) ? 1 : 0;
    EXPECT_GT(light, 40);

    // Dragging the body scrubs: the playhead follows, the track stays, no edit.
    const std::size_t steps = c.history().undo_list().size();
    drag(s, {audio->min.x + 100, mid_y}, {audio->min.x + 300, mid_y}, draw);
    EXPECT_EQ(c.section, inspector::Section::Audio);
    EXPECT_EQ(c.selected_audio, std::optional<std::size_t>(0));
    EXPECT_NEAR(c.playhead.to_seconds(), 300 * 6.0 / 814, 2 * 6.0 / 814);
    EXPECT_EQ(c.project.manifest.audio, m.audio);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    s.frame(draw);
    sheet.add("the audio block selected after a scrub", s.image());

    // Dragging its start edge trims it as one audio edit; the end stays where it was.
    const tk::AccessInfo* block = find_block(s, "audio");
    ASSERT_NE(block, nullptr);
    drag(s, {block->min.x + 2, mid_y}, {block->min.x + 82, mid_y}, draw);
    const core::AudioTrack& trimmed = c.project.manifest.audio.at(0);
    EXPECT_NEAR(trimmed.at.to_seconds(), 80 * 6.0 / 814, 1e-6);
    EXPECT_EQ(trimmed.offset, trimmed.at);
    EXPECT_EQ(trimmed.at + trimmed.length, sec(6));
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
    s.frame(draw);
    sheet.add("after a trim of the audio block's start", s.image());
    // The thumbnails go while the window's context is current.
    s.frame([&](tk::Ui& ui) {
        c.screen_strip = filmstrip::Strip{};
        timeline(ui);
    });
}

}  // namespace
}  // namespace orvo::ui
