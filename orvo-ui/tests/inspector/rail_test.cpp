// The section rail on Xvfb: its entries for what the project holds, the
// overflow button and menu in a short column, the click rule and the
// section's fallback, with clicks injected through the toolkit's queue.

#include "inspector/inspector_fixture.hpp"

#include "orvo_ui/inspector/rail.hpp"

#include "orvo_test_support/x11_environment.hpp"

namespace orvo::ui::inspector {
namespace {

namespace ts = test_support;
using namespace inspector::testing;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

using S = Section;

std::vector<std::string> names(const std::vector<tk::AccessInfo>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.label);
    return out;
}

class Rail : public Session {
protected:
    // The rail alone in the window; the result of the last frame's call.
    std::function<void(tk::Context&)> draw(clip::Clip& c) {
        return [this, &c](tk::Context& ctx) { result = rail(ctx, c, open_flag); };
    }
    void click(Screen& s, const std::string& label, clip::Clip& c) {
        const tk::AccessInfo* a = find(s, label);
        ASSERT_NE(a, nullptr) << label;
        s.raw_click(middle(*a), draw(c));
    }
    bool open_flag = true;
    bool result = false;
};

// Every section the manifest can list: a camera track, one annotation and one element.
void fill(core::Manifest& m) {
    m.camera = core::testing::camera_track("camera.mp4", 10);
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{clip::testing::ink_stroke(1)});
    m.graphics.resize(1);
}

TEST_F(Rail, APlainProjectShowsSixEntriesAtTheRightEdgeOnlyTheOpenOneSelected) {
    Screen s({400, 300});
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.section = S::Zoom;
    s.raw_frame(draw(c));
    const auto list = buttons(s);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Clip", "Zoom", "Background", "Audio", "Captions", "Steps"}));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_NEAR(list[i].min.x, 400 - 53 + 8, 0.5) << list[i].label;
        EXPECT_NEAR(list[i].max.x - list[i].min.x, 36, 0.5) << list[i].label;
        EXPECT_NEAR(list[i].max.y - list[i].min.y, 36, 0.5) << list[i].label;
        EXPECT_NEAR(list[i].min.y, 8 + 40 * float(i), 0.5) << list[i].label;
        EXPECT_EQ(list[i].selected, list[i].label == "Zoom") << list[i].label;
    }
    open_flag = false;
    s.raw_frame(draw(c));
    for (const auto& a : buttons(s)) EXPECT_FALSE(a.selected) << a.label;
}

TEST_F(Rail, NineEntriesInRoomForFiveGoFourAndTheOverflowMenu) {
    // 212 points: (212 - 16 + 4) / 40 = 5 buttons.
    Screen s({400, 212});
    clip::Clip& c = open(core::testing::plain_manifest(3));
    fill(c.project.manifest);
    c.section = S::Camera;
    s.raw_frame(draw(c));
    const auto list = buttons(s);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Clip", "Zoom", "Background", "Audio", "More inspector sections"}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[4].selected);  // it holds the selected Camera
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(list[i].selected);

    click(s, "More inspector sections", c);
    s.raw_frame(draw(c));
    std::vector<std::string> menu;
    for (const auto& a : buttons(s)) {
        if (a.min.x >= 400 - 53) continue;
        menu.push_back(a.label + (a.selected ? "*" : ""));
        // Left of the rail, inside the window.
        EXPECT_GE(a.min.x, 0) << a.label;
        EXPECT_LE(a.max.y, 212) << a.label;
        EXPECT_GE(a.min.y, 0) << a.label;
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"Captions", "Steps", "Camera*", "Annotations", "Element properties"}));

    // Choosing from the menu opens that section (the panel stays open) and closes the menu.
    click(s, "Annotations", c);
    EXPECT_EQ(c.section, S::Annotations);
    EXPECT_TRUE(open_flag);
    s.raw_frame(draw(c));
    EXPECT_EQ(find(s, "Element properties"), nullptr);
    EXPECT_TRUE(find(s, "More inspector sections")->selected);

    // A section among the shown ones leaves the overflow unselected.
    click(s, "Zoom", c);
    s.raw_frame(draw(c));
    EXPECT_FALSE(find(s, "More inspector sections")->selected);
    EXPECT_TRUE(find(s, "Zoom")->selected);
}

TEST_F(Rail, UnderOneButtonsRoomOnlyTheOverflowIsShown) {
    Screen s({400, 40});
    clip::Clip& c = open(core::testing::plain_manifest(3));
    s.raw_frame(draw(c));
    EXPECT_EQ(names(buttons(s)), (std::vector<std::string>{"More inspector sections"}));
    click(s, "More inspector sections", c);
    s.raw_frame(draw(c));
    std::vector<std::string> menu;
    for (const auto& a : buttons(s))
        if (a.label != "More inspector sections") menu.push_back(a.label);
    EXPECT_EQ(menu, (std::vector<std::string>{"Clip", "Zoom", "Background", "Audio", "Captions", "Steps"}));
}

TEST_F(Rail, ClickingTheOpenSectionClosesAndOnlyAnOpeningClickReturnsTrue) {
    Screen s({400, 300});
    clip::Clip& c = open(core::testing::plain_manifest(3));
    auto d = draw(c);
    s.raw_frame(d);
    EXPECT_FALSE(result);  // nothing clicked

    struct Step {
        const char* click;
        bool open_before;
        bool open_after, returned;
        S section;
    };
    const Step steps[] = {
        {"Zoom", true, true, true, S::Zoom},     // switching keeps it open
        {"Zoom", true, false, false, S::Zoom},   // the open section closes, the selection stays
        {"Zoom", false, true, true, S::Zoom},    // again: the same section opens
        {"Zoom", true, false, false, S::Zoom},
        {"Audio", false, true, true, S::Audio},  // closed: another section opens too
    };
    for (const Step& st : steps) {
        ASSERT_EQ(open_flag, st.open_before) << st.click;
        const tk::AccessInfo* a = find(s, st.click);
        ASSERT_NE(a, nullptr);
        const tk::Vec2 p = middle(*a);
        s.move_to(p);
        s.raw_frame(d);
        s.press(p);
        s.raw_frame(d);
        s.release(p);
        s.raw_frame(d);
        EXPECT_EQ(result, st.returned) << st.click;
        EXPECT_EQ(open_flag, st.open_after) << st.click;
        EXPECT_EQ(c.section, st.section) << st.click;
        s.raw_frame(d);
        EXPECT_FALSE(result) << "only the frame of the click";
    }
}

TEST_F(Rail, AnnotationsStaysAfterItsLastAnnotationAndCameraFallsBackToClip) {
    Screen s({400, 500});
    core::Manifest m = core::testing::plain_manifest(3);
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{clip::testing::ink_stroke(1)});
    clip::Clip& c = open(m);
    s.raw_frame(draw(c));
    click(s, "Annotations", c);
    ASSERT_EQ(c.section, S::Annotations);
    ASSERT_TRUE(c.remove_annotation(0).has_value());
    ASSERT_TRUE(c.project.manifest.ink.get().empty());
    s.raw_frame(draw(c));
    EXPECT_NE(find(s, "Annotations"), nullptr);
    EXPECT_EQ(c.section, S::Annotations);
    click(s, "Clip", c);
    s.raw_frame(draw(c));
    EXPECT_EQ(find(s, "Annotations"), nullptr);

    c.project.manifest.camera = core::testing::camera_track("camera.mp4", 3);
    s.raw_frame(draw(c));
    click(s, "Camera", c);
    ASSERT_EQ(c.section, S::Camera);
    c.project.manifest.camera.reset();
    s.raw_frame(draw(c));
    EXPECT_EQ(c.section, S::Clip);
    EXPECT_EQ(find(s, "Camera"), nullptr);
}

}  // namespace
}  // namespace orvo::ui::inspector
