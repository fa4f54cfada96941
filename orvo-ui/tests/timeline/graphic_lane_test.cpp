// The lanes of the canvas elements in the sequence view on Xvfb: blocks per
// scene, selection by a click, moves and edge drags as one undo step each,
// and the header's toggle, with probes and a contact sheet.

#include "timeline/lanes_fixture.hpp"

#include "orvo_ui/sequence/view.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::scene;
using core::testing::sec;
using testing::drag;
using testing::find;
using testing::middle;
using testing::Screen;
using testing::undo;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

const Tick kMs = Tick::from_units(1, 1000);
constexpr std::uint32_t kShown = 0x84522A;
constexpr std::uint32_t kHidden = 0x606060;

core::Graphic element(core::GraphicKind::Value kind, double from, double to) {
    core::Graphic g;
    g.kind.value = std::move(kind);
    g.range = {sec(from), sec(to)};
    g.a = {0.1f, 0.1f};
    g.b = {0.5f, 0.5f};
    g.stroke = 0.01f;
    return g;
}

// 30 s in three scenes, the second kept from 12 s: 28 s of output. A
// rectangle over the cut, a text block in the last scene, a rectangle in the
// removed part.
core::Manifest with_elements() {
    core::Manifest m = core::testing::plain_manifest(30);
    m.scenes = {scene(sec(0), sec(10)), scene(sec(10), sec(20)), scene(sec(20), sec(30))};
    m.scenes[1].range = {sec(12), sec(20)};
    m.graphics = {element(core::GraphicKind::Rectangle{}, 5, 15),
                  element(core::TextBlock{"\n  Title of the talk, in full\nsecond", core::TextFont::inter, 48}, 22, 24),
                  element(core::GraphicKind::Rectangle{}, 10.5, 11.5)};
    return m;
}

struct Lanes {
    timeline::TimeAxis axis;
    float row[3];  // the middle of each element's lane
};
Lanes lanes_of(Screen& s) {
    Lanes l;
    const tk::AccessInfo* first = find(s, "Scene 1");
    const tk::AccessInfo* last = find(s, "Scene 3");
    l.axis = {first->min.x, last->max.x - first->min.x, sec(28)};
    l.row[0] = middle(*find(s, "1 · Rectangle")).y;
    l.row[1] = middle(*find(s, "2 · Title of the talk, in …")).y;
    l.row[2] = middle(*find(s, "3 · Rectangle")).y;
    return l;
}

using GraphicLane = testing::LanesTest;

TEST_F(GraphicLane, BlocksPerSceneTouchedAndAClickSelectsAndSeeks) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-graphic-lane");
    open(with_elements());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    sheet.add("three elements, light", s.image());
    ASSERT_NE(find(s, "Scene 1"), nullptr);
    ASSERT_NE(find(s, "2 · Title of the talk, in …"), nullptr);
    const Lanes l = lanes_of(s);
    // The rectangle: 5..10 in the first scene, 12..15 (output 10..13) in the second; a gap at the cut.
    for (const double t : {5.2, 7.0, 9.8, 10.2, 12.8})
        EXPECT_TRUE(ts::pixel_near(s.at({l.axis.x_at(sec(t)), l.row[0]}), kShown, 3)) << t;
    for (const double t : {4.8, 13.2}) EXPECT_FALSE(ts::pixel_near(s.at({l.axis.x_at(sec(t)), l.row[0]}), kShown, 20)) << t;
    EXPECT_FALSE(ts::pixel_near(s.at({l.axis.x_at(sec(10)), l.row[0]}), kShown, 20));
    // The text block in the last scene: output 20..22.
    EXPECT_TRUE(ts::pixel_near(s.at({l.axis.x_at(sec(21)), l.row[1] + 8}), kShown, 3));
    // Wholly removed: a header and no block anywhere on the lane.
    int block_pixels = 0;
    for (float x = l.axis.left; x < l.axis.left + l.axis.width; x += 1)
        if (ts::pixel_near(s.at({x, l.row[2]}), kShown, 20)) ++block_pixels;
    EXPECT_EQ(block_pixels, 0);

    // A click on either block selects the element and seeks to the pointer.
    for (const double t : {7.0, 11.5}) {
        c.section = inspector::Section::Clip;
        c.selected_graphic.reset();
        tl->seeked = false;
        tl->playing = true;
        const Vec2 at{std::round(l.axis.x_at(sec(t))), l.row[0]};
        s.click(at, draw);
        EXPECT_EQ(c.section, inspector::Section::ElementProperties);
        EXPECT_EQ(c.selected_graphic, 0u);
        EXPECT_TRUE(tl->seeked);
        EXPECT_FALSE(tl->playing);
        EXPECT_NEAR(c.playhead.to_seconds(), l.axis.pointer_time(at.x).to_seconds(), 1e-6);
    }
    EXPECT_EQ(c.project.manifest.graphics, with_elements().graphics);
    s.frame(draw);
    sheet.add("the rectangle selected", s.image());
    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    s.frame(draw);
    s.frame(draw);
    sheet.add("three elements, dark", s.image());
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(GraphicLane, MovesAndEdgeDragsStopAtTheirLimitsAndAreOneUndoStepEach) {
    Screen s({1000, 400});
    open(with_elements());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const Lanes l = lanes_of(s);
    const float y = l.row[0];
    const float x5 = l.axis.x_at(sec(5)), x13 = l.axis.x_at(sec(13));
    struct Case {
        const char* name;
        Vec2 from, to;
        core::Trim expected;
    };
    const Case cases[] = {
        // Either block's body moves the whole element, keeping its length.
        {"the second block's body far left", {l.axis.x_at(sec(11.5)), y}, {l.axis.left - 300, y}, {sec(0), sec(10)}},
        {"the first block's body far right", {l.axis.x_at(sec(7)), y}, {l.axis.left + l.axis.width + 300, y}, {sec(20), sec(30)}},
        {"the body a little right", {l.axis.x_at(sec(7)), y}, {l.axis.x_at(sec(8)), y}, {sec(6), sec(16)}},
        // The start edge lies on the first block, the end edge on the last.
        {"the start edge far right", {x5 + 2, y}, {l.axis.left + l.axis.width + 300, y}, {sec(15) - kMs, sec(15)}},
        {"the start edge far left", {x5 + 2, y}, {l.axis.left - 300, y}, {sec(0), sec(15)}},
        {"the end edge far left", {x13 - 2, y}, {l.axis.left - 300, y}, {sec(5), sec(5) + kMs}},
        {"the end edge far right", {x13 - 2, y}, {l.axis.left + l.axis.width + 300, y}, {sec(5), sec(30)}},
    };
    const core::Manifest before = c.project.manifest;
    for (const Case& k : cases) {
        const std::size_t steps = c.history().undo_list().size();
        drag(s, k.from, k.to, draw);
        const core::Trim range = c.project.manifest.graphics[0].range;
        if (k.expected.start == sec(6)) {
            // A point is 34 ms: the move follows the pointer to within one.
            EXPECT_NEAR(range.start.to_seconds(), 6, 0.035) << k.name;
            EXPECT_EQ(range.end - range.start, sec(10)) << k.name;
        } else {
            EXPECT_EQ(range, k.expected) << k.name;
        }
        EXPECT_EQ(c.history().undo_list().size(), steps + 1) << k.name;
        EXPECT_EQ(c.selected_graphic, 0u) << k.name;
        ASSERT_TRUE(undo(c).has_value()) << k.name;
        EXPECT_EQ(c.project.manifest, before) << k.name;
        s.frame(draw);
    }
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(GraphicLane, TheHeaderToggleGreysTheBlocksInTheSameFrameAsOneElementEdit) {
    Screen s({1000, 400});
    open(with_elements());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const Lanes l = lanes_of(s);
    const tk::AccessInfo toggle = *find(s, "1 · Rectangle");
    EXPECT_EQ(toggle.on, std::optional<bool>(true));
    const std::size_t steps = c.history().undo_list().size();
    const core::Manifest before = c.project.manifest;
    const Vec2 probe{l.axis.x_at(sec(7)), l.row[0]};
    // The frame of the release already shows the grey block.
    s.move_to(middle(toggle));
    s.frame(draw);
    s.press(middle(toggle));
    s.frame(draw);
    s.release(middle(toggle));
    s.frame(draw);
    EXPECT_TRUE(ts::pixel_near(s.at(probe), kHidden, 3));
    EXPECT_FALSE(c.project.manifest.graphics[0].visible);
    EXPECT_TRUE(c.project.manifest.graphics[1].visible);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
    s.frame(draw);
    EXPECT_TRUE(ts::pixel_near(s.at(probe), kShown, 3));
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(GraphicLane, ARejectedElementListIsTheViewsErrorAfterTheStyleAndBeforeTheSeekAndSelection) {
    open(with_elements());
    clip::Clip& c = *session;
    sequence::Edits edits{c.project.manifest.style, c.project.manifest.sound_effects, {}, c.project.manifest.graphics, std::nullopt};
    edits.style.hide_screen = true;
    edits.graphics->at(0).range = {sec(20), sec(10)};  // ends before it starts
    edits.pending.selected_graphic = 0;
    edits.pending.seek = sec(9);
    edits.pending.section = inspector::Section::ElementProperties;
    bool playing = true, seeked = false;
    const auto r = sequence::commit(c, edits, playing, seeked, timeline::media_rows::MediaRows{});
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(c.project.manifest.style.hide_screen);
    EXPECT_EQ(c.project.manifest.graphics, with_elements().graphics);
    // The element's selection comes first; the seek and the section are dropped.
    EXPECT_EQ(c.selected_graphic, 0u);
    EXPECT_EQ(c.playhead, Tick::zero());
    EXPECT_TRUE(playing);
    EXPECT_FALSE(seeked);
    EXPECT_EQ(c.section, inspector::Section::Clip);

    // An unchanged list makes no edit; a changed one makes one (the style edit above is one already).
    c.finish_edit(0.5);
    const std::size_t steps = c.history().undo_list().size();
    sequence::Edits same{c.project.manifest.style, c.project.manifest.sound_effects, {}, c.project.manifest.graphics, std::nullopt};
    ASSERT_TRUE(sequence::commit(c, same, playing, seeked, timeline::media_rows::MediaRows{}).has_value());
    c.finish_edit(1);
    EXPECT_EQ(c.history().undo_list().size(), steps);
    sequence::Edits moved{c.project.manifest.style, c.project.manifest.sound_effects, {}, c.project.manifest.graphics, std::nullopt};
    moved.graphics->at(1).range = {sec(25), sec(27)};
    ASSERT_TRUE(sequence::commit(c, moved, playing, seeked, timeline::media_rows::MediaRows{}).has_value());
    c.finish_edit(2);
    EXPECT_EQ(c.project.manifest.graphics[1].range, (core::Trim{sec(25), sec(27)}));
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
}

}  // namespace
}  // namespace orvo::ui
