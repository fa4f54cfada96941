// The place-element commands run through the editor's command dispatch on
// Xvfb: enabled with an open project whose screen shows, arming the area
// tools, freeing the preview in the narrow layout, and any other command
// dropping the armed tool.

#include "shell/editor_harness.hpp"

#include "orvo_ui/elements/toolbar.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::shell {
namespace {

using testing::Harness;
using test_support::TempDir;

// The editor in English with the tour done, a window of this size and a project open.
void open_demo(Harness& h, const TempDir& projects, tk::Vec2 size) {
    h.store(R"({"orvoplenk.language":"en"})");
    h.start(size);
    h.editor->tour.step = 0;
    EXPECT_FALSE(h.editor->enabled(Command::RedactArea));
    testing::write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(h.editor->open(projects.path() / "Demo.orvoplenk").has_value());
    h.frame();
    ASSERT_TRUE(h.editor->clip.has_value());
}

TEST(PlaceCommands, ArmAreaToolsAndAnyOtherCommandDropsThem) {
    Harness h;
    TempDir projects;
    open_demo(h, projects, {1160, 750});
    Editor& e = *h.editor;
    for (Command c : {Command::RedactArea, Command::BlurArea, Command::SpotlightArea}) EXPECT_TRUE(e.enabled(c));

    e.playback.playing = true;
    ASSERT_TRUE(e.run(Command::BlurArea).has_value());
    EXPECT_FALSE(e.playback.playing);
    ASSERT_TRUE(e.clip->placement.has_value());
    EXPECT_EQ(e.clip->placement->kind,
              (core::GraphicKind{core::GraphicKind::Blur{elements::toolbar::kBlurStrength}}));
    const bool inspector = e.inspector_visible;
    ASSERT_TRUE(e.run(Command::SpotlightArea).has_value());
    EXPECT_EQ(e.clip->placement->kind.type(), core::GraphicKind::Type::spotlight);
    EXPECT_EQ(e.inspector_visible, inspector);  // the wide layout keeps the inspector
    ASSERT_TRUE(e.run(Command::ToggleInspector).has_value());
    EXPECT_FALSE(e.clip->placement.has_value());

    core::Style hidden = e.clip->project.manifest.style;
    hidden.hide_screen = true;
    ASSERT_TRUE(e.clip->style(hidden).has_value());
    EXPECT_FALSE(e.enabled(Command::RedactArea));
    ASSERT_TRUE(e.run(Command::RedactArea).has_value());
    EXPECT_FALSE(e.clip->placement.has_value());
}

TEST(PlaceCommands, TheNarrowLayoutHidesTheInspectorForDrawing) {
    Harness h;
    TempDir projects;
    open_demo(h, projects, {640, 700});
    Editor& e = *h.editor;
    e.inspector_visible = true;
    ASSERT_TRUE(e.run(Command::RedactArea).has_value());
    ASSERT_TRUE(e.clip->placement.has_value());
    EXPECT_EQ(e.clip->placement->kind.type(), core::GraphicKind::Type::redact);
    EXPECT_FALSE(e.inspector_visible);
}

}  // namespace
}  // namespace orvo::ui::shell
