// The caption template, position and typography controls of the Captions
// section, and the caption box's drag handle on a preview picture, on Xvfb:
// what each control stores, which position button shows selected, the
// template's font and colour in the closed fields, the reset button's state,
// and a click on the box during playback.

#include "captions/captions_fixture.hpp"

namespace orvo::ui::captions {
namespace {

using namespace captions::testing;
using core::CaptionPosition;

TEST_F(CaptionsSection, TopStoresTopAndTheTemplatePositionSelectsNoButton) {
    clip::Clip& c = open_with({});
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    for (const char* b : {"Top", "Center", "Bottom"}) {
        const tk::AccessInfo* a = find(s, b);
        ASSERT_NE(a, nullptr) << b;
        EXPECT_FALSE(a->selected) << b;
    }
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Top", draw);
    EXPECT_EQ(c.project.manifest.caption_position, CaptionPosition{CaptionPosition::Top{}});
    EXPECT_TRUE(find(s, "Top")->selected);
    EXPECT_FALSE(find(s, "Bottom")->selected);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c));
    EXPECT_EQ(c.project.manifest.caption_position, CaptionPosition{});
}

TEST_F(CaptionsSection, NeoMinimalNamesIbmPlexMonoAndShowsItsBlue) {
    clip::Clip& c = open_with({});
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Font")->description, "Template default · Inter");
    EXPECT_EQ(find(s, "Text color")->description, "#FFFFFF");
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Caption style", draw);
    click(s, "Neo Minimal · monospace", draw);
    EXPECT_EQ(c.project.manifest.caption_style, core::CaptionStyle::neo_minimal);
    EXPECT_TRUE(c.dirty);
    EXPECT_EQ(find(s, "Font")->description, "Template default · IBM Plex Mono");
    EXPECT_EQ(find(s, "Text color")->description, "#64BCFF");
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    sheet().add("style: neo minimal", s.image());
}

TEST_F(CaptionsSection, ResetIsDisabledAtTheDefaultAndClearsFontSizeAndColour) {
    clip::Clip& c = open_with({});
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    ASSERT_NE(find(s, "Reset text formatting"), nullptr);
    EXPECT_FALSE(find(s, "Reset text formatting")->enabled);
    core::CaptionTypography t;
    t.color = core::Rgb{1, 2, 3};
    ASSERT_TRUE(c.caption_typography(t));
    c.finish_edit(0);
    s.frame(draw);
    EXPECT_TRUE(find(s, "Reset text formatting")->enabled);
    EXPECT_EQ(find(s, "Text color")->description, "#010203");
    t.font = core::TextFont::source_serif4;
    t.size_percent = 150;
    ASSERT_TRUE(c.caption_typography(t));
    c.finish_edit(0);
    click(s, "Reset text formatting", draw);
    EXPECT_EQ(c.project.manifest.caption_typography, core::CaptionTypography{});
    EXPECT_FALSE(find(s, "Reset text formatting")->enabled);
}

TEST(CaptionBoxDrag, StopsAtThePictureEdgeAndNeverMovesFurtherOut) {
    const tk::Rect picture{{0, 0}, {200, 100}};
    struct Case {
        const char* name;
        tk::Rect start;
        tk::Vec2 movement;
        core::Point expected;
    };
    const Case cases[] = {
        {"inside, moved a little", {{80, 40}, {120, 60}}, {10, -5}, {0.55, 0.45}},
        {"far beyond the right edge: the box's right edge on the picture's", {{80, 40}, {120, 60}}, {500, 0}, {0.9, 0.5}},
        {"far beyond the top", {{80, 40}, {120, 60}}, {0, -500}, {0.5, 0.1}},
        {"already partly out on the right: no further out", {{180, 40}, {220, 60}}, {50, 0}, {1.0, 0.5}},
        {"already partly out on the right: may come back", {{180, 40}, {220, 60}}, {-30, 0}, {0.85, 0.5}},
    };
    for (const Case& c : cases) {
        const core::Point p = moved_centre(c.start, picture, c.movement);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.name;
    }
}

TEST_F(CaptionsSection, AClickOnTheCaptionBoxDuringPlaybackPausesAndOpensCaptions) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.captions = {cap(0, 3, "A caption on the picture")};
    clip::Clip& c = open(m);
    c.section = inspector::Section::Zoom;
    ASSERT_TRUE(clip::testing::gpu()->make_current());
    c.seek(sec(1));
    ASSERT_TRUE(c.draw());
    ASSERT_TRUE(c.compositor().caption_bounds.has_value()) << "the frame shows the caption";
    Screen s({320, 260});
    const tk::Rect picture{{0, 0}, {320, 240}};
    playing = true;
    bool inspector_visible = false;
    auto draw = [&](tk::Ui& ui) {
        if (auto r = preview(ui, picture, c, playing, inspector_visible); !r) error = r.error().text();
    };
    s.frame(draw);
    const tk::AccessInfo* handle = find(s, "Position");
    ASSERT_NE(handle, nullptr);
    s.click(middle(*handle), draw);
    EXPECT_FALSE(playing);
    EXPECT_EQ(c.section, inspector::Section::Captions);
    EXPECT_TRUE(inspector_visible);
    EXPECT_EQ(error, "");

    // A drag far to the right stops with the box's right edge on the picture's.
    const auto box = *c.compositor().caption_bounds;
    const tk::Vec2 from = middle(*find(s, "Position"));
    s.drag(from, {from.x + 1000, from.y}, draw, 6);
    const core::Point* custom = c.project.manifest.caption_position.as_custom();
    ASSERT_NE(custom, nullptr);
    EXPECT_NEAR(custom->x, 1.0 - (box.right - box.left) / 2, 0.01);
}

}  // namespace
}  // namespace orvo::ui::captions
