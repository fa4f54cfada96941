// The voice-over screen's transport row on Xvfb, over takes whose capture is a
// stand-in (it records nothing): the states, Finish and Cancel by button and
// key, the readout and the preview's place; a contact sheet of the frames.

#include "../design_screen.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/voiceover/view.hpp"

#include "clip_fixture.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvo::ui::voiceover {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using namespace std::chrono_literals;
using ui::testing::Screen;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-voiceover-view");
    return s;
}

// A stand-in for the microphone capture: it reports a simulated start at
// once when `start` is set, records nothing and ends when stopped.
Capture stand_in_capture(bool start) {
    return [start](const std::filesystem::path&, const std::optional<std::string>&, Tick, const std::atomic<bool>& stop,
                   const input::StartSender& started) -> std::expected<input::Recorded, core::AppError> {
        if (start) started(input::Clock::now());
        while (!stop.load()) std::this_thread::sleep_for(5ms);
        return std::unexpected(core::AppError{"simulated capture stopped", {}});
    };
}

struct VoiceoverViewEnglish : ::testing::Test {
    void SetUp() override {
        Language::activate(Language::English);
        clip::testing::ten_fps_bundle(bundle, 3, core::testing::plain_manifest(3));
        session.emplace(bundle.session());
    }
    void TearDown() override {
        // The session's GPU objects belong to the headless context.
        ASSERT_TRUE(clip::testing::gpu()->make_current());
        session.reset();
        Language::activate(Language::Ukrainian);
    }
    Take begin(bool start) {
        auto take = Take::begin(&*session, bundle.dir.path(), std::nullopt, std::nullopt, nullptr,
                                stand_in_capture(start));
        EXPECT_TRUE(take.has_value());
        return std::move(*take);
    }
    Bundle bundle;
    std::optional<clip::Clip> session;
};

TEST_F(VoiceoverViewEnglish, PreparingThenRecordingThenFinish) {
    Screen s({720, 120});
    Bindings{}.install(s.ctx());
    Take take = begin(true);
    bool cancelled = false;
    auto draw = [&](tk::Ui& ui) { cancelled = transport(ui, take, session->playhead) || cancelled; };
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(s.find("Preparing microphone…"), nullptr);
    ASSERT_NE(s.find("Finish voiceover"), nullptr);
    EXPECT_FALSE(s.find("Finish voiceover")->enabled);
    EXPECT_NE(s.find("00:00.000 / 00:03.000"), nullptr);
    sheet().add("Preparing", s.image());

    std::string status;
    for (int i = 0; i < 100 && !take.started(); ++i) {
        (void)take.poll(&*session, status, nullptr);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(take.recording());
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(s.find("Recording voiceover"), nullptr);
    const tk::AccessInfo* finish = s.find("Finish voiceover");
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->enabled);
    sheet().add("Recording", s.image());
    s.click(ui::testing::middle(*finish), draw);
    EXPECT_TRUE(take.stopping());
    EXPECT_FALSE(cancelled);
    s.frame(draw);
    EXPECT_NE(s.find("Adding voiceover…"), nullptr);
    EXPECT_FALSE(s.find("Finish voiceover")->enabled);
    sheet().add("Adding", s.image());
}

TEST_F(VoiceoverViewEnglish, SpaceFinishesWhileRecordingAndEscapeCancels) {
    Screen s({720, 120});
    Bindings{}.install(s.ctx());
    Take take = begin(true);
    bool cancelled = false;
    auto draw = [&](tk::Ui& ui) { cancelled = transport(ui, take, session->playhead) || cancelled; };
    s.key(tk::Key::Space);
    s.frame(draw);
    EXPECT_FALSE(take.stopping()) << "Space does nothing before the take has started";
    std::string status;
    for (int i = 0; i < 100 && !take.started(); ++i) {
        (void)take.poll(&*session, status, nullptr);
        std::this_thread::sleep_for(5ms);
    }
    s.key(tk::Key::Space);
    s.frame(draw);
    EXPECT_TRUE(take.stopping());
    EXPECT_FALSE(cancelled);

    Take other = begin(false);
    bool other_cancelled = false;
    s.key(tk::Key::Escape);
    s.frame([&](tk::Ui& ui) { other_cancelled = transport(ui, other, session->playhead); });
    EXPECT_TRUE(other_cancelled);
    EXPECT_FALSE(other.stopping()) << "cancel is the caller's: it drops the take";
}

TEST_F(VoiceoverViewEnglish, ReadoutOfALongEdit) {
    Bundle longer;
    longer.movie("screen.mp4", "64x48", 660, 10);
    longer.manifest(core::testing::plain_manifest(65.25));
    clip::Clip c = longer.session();
    {
        auto take = Take::begin(&c, longer.dir.path(), std::nullopt, std::nullopt, nullptr, stand_in_capture(false));
        ASSERT_TRUE(take.has_value());
        Screen s({720, 120});
        Bindings{}.install(s.ctx());
        auto draw = [&](tk::Ui& ui) { (void)transport(ui, *take, c.playhead); };
        s.frame(draw);
        s.frame(draw);
        EXPECT_NE(s.find("00:00.000 / 01:05.250"), nullptr);
        sheet().add("65.25 s edit", s.image());
    }
    // The session's GPU objects belong to the headless context.
    ASSERT_TRUE(clip::testing::gpu()->make_current());
}

TEST(VoiceoverPreview, FitsTheCanvasCentred) {
    const tk::Rect wide = preview_rect({{0, 0}, {400, 100}}, {1920, 1080});
    EXPECT_FLOAT_EQ(wide.height(), 100.0f);
    EXPECT_NEAR(wide.width(), 177.78f, 0.01f);
    EXPECT_FLOAT_EQ(wide.center().x, 200.0f);
    const tk::Rect tall = preview_rect({{10, 10}, {110, 410}}, {100, 100});
    EXPECT_FLOAT_EQ(tall.width(), 100.0f);
    EXPECT_FLOAT_EQ(tall.center().y, 210.0f);
    EXPECT_FLOAT_EQ(preview_rect({{0, 0}, {-5, -5}}, {100, 100}).width(), 0.0f);
}

}  // namespace
}  // namespace orvo::ui::voiceover
