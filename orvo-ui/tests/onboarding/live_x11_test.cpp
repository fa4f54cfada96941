// The live guide of the practice recording: its hints for the capture
// choices, and the guide drawn on Xvfb with "Next" until the last hint; a
// contact sheet of the frames looked at.

#include "../design_screen.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/onboarding/live.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::onboarding::live {
namespace {

namespace ts = test_support;
using ui::testing::Screen;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-live-guide");
    return s;
}

struct LiveGuideEnglish : ::testing::Test {
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

capture::Devices switches(bool on) {
    capture::Devices d;
    d.typing_zoom = d.camera = d.microphone = d.system_audio = d.live_ink = on;
    return d;
}

TEST_F(LiveGuideEnglish, StepsFollowTheSwitches) {
    const LiveGuide off = LiveGuide::make(switches(false));
    ASSERT_EQ(off.steps.size(), 3u);
    EXPECT_EQ(off.steps[0].en, kPointer.en);
    EXPECT_EQ(off.steps[1].en, kPause.en);
    EXPECT_EQ(off.steps[2].en, kStop.en);
    EXPECT_EQ(off.position(), "1 / 3");
    const LiveGuide on = LiveGuide::make(switches(true));
    ASSERT_EQ(on.steps.size(), 8u);
    const std::string_view order[] = {kPointer.en, kTypingZoom.en, kCamera.en, kMicrophone.en,
                                      kSystemAudio.en, kDrawing.en, kPause.en, kStop.en};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(on.steps[i].en, order[i]) << i;
    capture::Devices only_camera = switches(false);
    only_camera.camera = true;
    const LiveGuide camera = LiveGuide::make(only_camera);
    ASSERT_EQ(camera.steps.size(), 4u);
    EXPECT_EQ(camera.steps[1].en, kCamera.en);
}

TEST_F(LiveGuideEnglish, NextUntilTheLastHint) {
    Screen s({360, 160});
    Bindings{}.install(s.ctx());
    LiveGuide guide = LiveGuide::make(switches(false));
    int pressed = 0;
    auto draw = [&](tk::Ui& ui) {
        if (show(guide, ui)) ++pressed;
    };
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(s.find("Practice recording"), nullptr);
    ASSERT_NE(s.find("1 / 3"), nullptr);
    const tk::AccessInfo* next = s.find("Next");
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->min.x, s.find("1 / 3")->max.x);
    EXPECT_GT(next->max.x, 300.0f) << "at the right end of the row";
    sheet().add("English, first of three", s.image());
    s.click(ui::testing::middle(*next), draw);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(guide.current, 0u) << "show leaves the step to the caller";
    guide.advance();
    guide.advance();
    s.frame(draw);
    EXPECT_NE(s.find("3 / 3"), nullptr);
    EXPECT_EQ(s.find("Next"), nullptr);
    sheet().add("English, last", s.image());
    guide.advance();
    EXPECT_EQ(guide.current, 2u);
}

TEST_F(LiveGuideEnglish, DrawingHintNamesTheBoundKey) {
    Screen s({360, 160});
    LiveGuide guide = LiveGuide::make(switches(true));
    guide.current = 5;
    Bindings b;
    b.install(s.ctx());
    EXPECT_EQ(guide.hint(s.ctx()),
              "Hold Alt, draw around a detail, then release the key. The stroke stays on the timeline.");
    b.recording.draw = GestureKey::command;
    b.install(s.ctx());
    EXPECT_EQ(guide.hint(s.ctx()),
              "Hold Ctrl, draw around a detail, then release the key. The stroke stays on the timeline.");
    s.frame([&](tk::Ui& ui) { (void)show(guide, ui); });
    s.frame([&](tk::Ui& ui) { (void)show(guide, ui); });
    EXPECT_NE(s.find("6 / 8"), nullptr);
    sheet().add("English, drawing hint with Ctrl", s.image());
}

}  // namespace
}  // namespace orvo::ui::onboarding::live
