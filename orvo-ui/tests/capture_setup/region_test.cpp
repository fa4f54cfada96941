// The region editor on Xvfb with openbox: drags on the display's thumbnail, the bounds fields,
// "Enter bounds…", and the on-screen picker (the real orvo-region), during which the editor's
// window is unmapped and after which it is back.

#include "setup_testing.hpp"

#include "orvo_ui/capture_setup/region.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace cs = capture_setup;
using tk::Vec2;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

// The editor over the real catalog's main display.
struct EditorScreen {
    Screen s{{700, 760}};
    std::shared_ptr<const cs::gallery::SourcePictures> pictures;
    cs::gallery::Gallery gallery;
    cs::region::EditorState state;
    cs::SourceChoices choices;
    cs::region::EditorSource on;
    cs::region::EditorResult last;

    EditorScreen() {
        auto loaded = capture::SourceCatalog::load();
        EXPECT_TRUE(loaded.has_value());
        pictures = cs::gallery::catalog_pictures(std::make_shared<const capture::SourceCatalog>(std::move(*loaded)));
        on.source = &pictures->sources().at(0);
        on.index = 0;
        on.pictures = pictures;
        choices.region = cs::SavedRegion{on.source->key, std::nullopt};
    }
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            gallery.collect(ui.ctx());
            cs::region::poll_direct_selection(state, ui.ctx());
            tk::Ui col = ui.child_at(ui.next_position(), 400, tk::Layout::TopDown);
            last = cs::region::editor(col, state, on, gallery, choices);
        };
    }
    const tk::AccessInfo& thumbnail() { return *find(s, "region_thumbnail"); }
};

TEST(RegionEditor, DragsOnTheThumbnailGiveTheRegionEitherWayAndASmallOneGivesNone) {
    English english;
    EditorScreen e;
    auto draw = e.draw();
    e.s.frame(draw);
    e.s.frame(draw);
    ASSERT_EQ(e.on.source->width, 1920u);
    ASSERT_NE(find(e.s, "region_thumbnail"), nullptr);
    const tk::AccessInfo t = e.thumbnail();
    // A quarter of 760 is 190, kept at 182: 182 / 1080 of the display.
    EXPECT_NEAR(t.max.y - t.min.y, 182, 0.5);
    EXPECT_NE(find(e.s, "Drag to select a region, or enter its bounds."), nullptr);
    EXPECT_NE(find(e.s, "Select on screen…"), nullptr);
    const float scale = (t.max.y - t.min.y) / 1080;
    const Vec2 a{t.min.x + 20, t.min.y + 30}, b{t.min.x + 120, t.min.y + 90};
    e.s.drag(a, b, draw);
    ASSERT_TRUE(e.state.region.has_value());
    const capture::Region forward = *e.state.region;
    EXPECT_NEAR(forward.x, 20 / scale, 1.5);
    EXPECT_NEAR(forward.width, 100 / scale, 1.5);
    EXPECT_EQ(e.choices.region->bounds, e.state.region) << "the saved region follows";
    for (int i = 0; i < 200 && e.gallery.stills.empty(); ++i) {
        e.s.frame(draw);
        std::this_thread::sleep_for(10ms);
    }
    e.s.frame(draw);
    ts::ContactSheet sheet("orvo-ui-capture-region");
    sheet.add("a region dragged on the display", e.s.image());
    EXPECT_NE(find(e.s, "Edit on screen…"), nullptr);
    e.s.clock().advance(1);
    e.s.drag(b, a, draw);
    EXPECT_EQ(e.state.region, forward) << "the opposite drag";
    e.s.clock().advance(1);
    e.s.drag(a, {a.x + 0.2f, a.y + 40}, draw);
    EXPECT_FALSE(e.state.region.has_value()) << "under 2 points wide";
    e.s.frame(draw);
    EXPECT_EQ(e.choices.region->bounds, std::nullopt);
    // A drag out past the thumbnail stays on the display.
    e.s.clock().advance(1);
    e.s.drag({t.max.x - 10, t.max.y - 10}, {t.max.x + 300, t.max.y + 300}, draw);
    ASSERT_TRUE(e.state.region.has_value());
    EXPECT_EQ(e.state.region->x + e.state.region->width, 1920u);
    EXPECT_EQ(e.state.region->y + e.state.region->height, 1080u);
}

TEST(RegionEditor, ADragKeepsItsStartOnThePictureWhenTheThumbnailMovesUnderThePointer) {
    English english;
    EditorScreen e;
    // As in the set-up sheet, which grows by the bounds when the first region appears and
    // centres itself again: here the editor moves up 30 points.
    auto draw = [&](tk::Ui& ui) {
        e.gallery.collect(ui.ctx());
        const tk::Vec2 at = ui.next_position();
        tk::Ui col = ui.child_at({at.x, at.y + (e.state.region ? 10.0f : 40.0f)}, 400, tk::Layout::TopDown);
        e.last = cs::region::editor(col, e.state, e.on, e.gallery, e.choices);
    };
    e.s.frame(draw);
    e.s.frame(draw);
    const tk::AccessInfo t = e.thumbnail();
    const float scale = (t.max.y - t.min.y) / 1080;
    // Pressed at (100, 120) on the picture, released at (20, 30) on the picture where it is then.
    e.s.drag({t.min.x + 100, t.min.y + 120}, {t.min.x + 20, t.min.y - 30 + 30}, draw);
    ASSERT_TRUE(e.state.region.has_value());
    EXPECT_NEAR(e.state.region->x, 20 / scale, 1.5);
    EXPECT_NEAR(e.state.region->y, 30 / scale, 1.5);
    EXPECT_NEAR(e.state.region->width, 80 / scale, 1.5);
    EXPECT_NEAR(e.state.region->height, 90 / scale, 1.5) << "the pressed corner stays at 120 on the picture";
}

TEST(RegionEditor, EnterBoundsTakesTheWholeDisplayAndAnXLeavingLessRoomShrinksTheWidth) {
    English english;
    EditorScreen e;
    auto draw = e.draw();
    e.s.frame(draw);
    e.s.frame(draw);
    e.s.click(middle(*find(e.s, "Enter bounds…")), draw);
    EXPECT_EQ(e.state.region, (capture::Region{0, 0, 1920, 1080}));
    e.s.frame(draw);
    EXPECT_EQ(find(e.s, "Enter bounds…"), nullptr) << "only without a region";
    const auto* x = find(e.s, "X ");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(find(e.s, "W "), nullptr);
    ASSERT_NE(find(e.s, "H "), nullptr);
    const tk::AccessInfo field = *x;
    e.s.drag(middle(field), {middle(field).x + 300, middle(field).y}, draw);
    ASSERT_TRUE(e.state.region.has_value());
    EXPECT_GT(e.state.region->x, 100u);
    EXPECT_EQ(e.state.region->width, 1920u - e.state.region->x) << "the width shrinks to what is left";
    e.s.clock().advance(1);
    e.s.drag(middle(field), {middle(field).x + 3000, middle(field).y}, draw, 10);
    EXPECT_EQ(e.state.region->x, 1918u) << "x stops 2 points before the edge";
    EXPECT_EQ(e.state.region->width, 2u);
    Language::activate(Language::Ukrainian);
    e.s.frame(draw);
    EXPECT_NE(find(e.s, "Ш "), nullptr);
    EXPECT_NE(find(e.s, "В "), nullptr);
}

std::string map_state(const std::string& name) {
    auto r = server->client("xwininfo", {"-name", name});
    if (!r) return "none";
    const auto at = r->find("Map State: ");
    return at == std::string::npos ? "?" : r->substr(at + 11, r->find('\n', at) - at - 11);
}

TEST(RegionEditor, TheOnScreenPickerHidesTheWindowAndACancelKeepsTheRegion) {
    English english;
    EditorScreen e;
    auto draw = e.draw();
    e.s.frame(draw);
    e.s.frame(draw);
    EXPECT_EQ(map_state("OrvoDesign"), "IsViewable");
    e.state.region = capture::Region{10, 20, 300, 200};
    e.s.frame(draw);
    e.s.click(middle(*find(e.s, "Edit on screen…")), draw);
    ASSERT_TRUE(e.state.direct_selection.has_value()) << e.state.error;
    EXPECT_TRUE(e.last.hide_identification || e.state.direct_selection.has_value());
    EXPECT_TRUE(e.gallery.suspended);
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        auto r = server->client("xdotool", {"search", "--name", "OrvoPlenk Region Picker"});
        shown = r && !r->empty();
        e.s.frame(draw);
        if (!shown) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(shown) << "the picker's window";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(map_state("OrvoDesign"), "IsUnMapped") << "no compositing manager: the window is unmapped";
    ts::xdotool(*server, {"key", "Escape"});
    for (int i = 0; i < 300 && e.state.direct_selection; ++i) {
        e.s.frame(draw);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(e.state.direct_selection.has_value());
    e.s.frame(draw);
    EXPECT_EQ(e.state.region, (capture::Region{10, 20, 300, 200})) << "a cancel keeps the region";
    EXPECT_TRUE(e.state.error.empty()) << e.state.error;
    std::string state;
    for (int i = 0; i < 100 && state != "IsViewable"; ++i) {
        e.s.frame(draw);
        state = map_state("OrvoDesign");
        if (state != "IsViewable") std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(state, "IsViewable") << "the window comes back";
}

}  // namespace
}  // namespace orvo::ui::testing
