// Takes with live ink on Xvfb (2560 x 1440, openbox): a stand-in overlay for
// what the take does with the overlay's window and its failures, and the real
// orvo-ink drawing during a display take, left out of the movie and kept as
// the take's strokes.

#include "take_fixture.hpp"

#include "orvo_capture/helper_command.hpp"
#include "orvo_core/telemetry.hpp"

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::take_testing;
using ts::ScopedEnv;

Devices ink_options() {
    Devices d = plain_options();
    d.live_ink = true;
    return d;
}

// A stand-in overlay in place of orvo-ink: it prints window 42, which is no
// window of the display, and notes its arguments and input lines.
class StandInInkTake : public ::testing::Test {
protected:
    void SetUp() override { camera::set_helper_folder_for_tests(fs::path(ORVO_INK_STAND_IN_FOLDER)); }
    void TearDown() override { camera::set_helper_folder_for_tests(std::nullopt); }
    std::string note(const char* name) const {
        std::string s = notes.read(name);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    ts::Scene scene = start_scene({scene_window("300,300,640,480", "Followed")});
    ts::TempDir notes, dir;
    ScopedEnv notes_env{"ORVO_STAND_IN_NOTES", notes.path().string()};
    ScopedEnv window_env{"ORVO_STAND_IN_WINDOW", "42"};
};

TEST_F(StandInInkTake, AWindowTakeKeepsItsFirstResolutionAndStartsTheLog) {
    ScopedEnv mode("ORVO_STAND_IN_INK", "window");
    const std::uint32_t followed = scene.windows().at(0);
    auto result = record(dir / "take.orvoplenk", {.target = {CaptureTarget::Window{followed}}, .options = ink_options()});
    // Resolving the window again with the overlay would refuse window 42.
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty());
    EXPECT_EQ(note("input"), "start");
    const std::string args = note("args");
    EXPECT_NE(args.find(" " + std::to_string(followed) + " 1500 524288 131072 1048576"), std::string::npos) << args;
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
}

TEST_F(StandInInkTake, ADisplayTakeLeavesTheOverlayOutOrRefusesIt) {
    ScopedEnv mode("ORVO_STAND_IN_INK", "window");
    auto result = record(dir / "take.orvoplenk", {.options = ink_options()});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().chain(), "drawing overlay is not available for capture exclusion");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(StandInInkTake, AFailingFinishLeavesTheTakeRecordedWithItsNote) {
    ScopedEnv mode("ORVO_STAND_IN_INK", "fail");
    auto result = record(dir / "take.orvoplenk",
                         {.target = {CaptureTarget::Window{scene.windows().at(0)}}, .options = ink_options()});
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{"Не вдалося зберегти малюнки (drawing panel stopped unexpectedly)"});
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    EXPECT_TRUE(project->manifest.ink->empty());
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
}

// The real overlay over the whole display: an Alt drag across a grey window
// while the take records shows on the screen, not in the movie, and comes
// back as a pen stroke in take time.
TEST(InkTake, StrokesDrawnDuringADisplayTakeAreLeftOutOfTheMovieAndKept) {
    ts::Scene scene = start_scene({scene_window("600,300,1400,800", "Grey", "808080,808080,808080,808080")});
    client("xdotool", {"mousemove", "--sync", "200", "200"});
    ts::TempDir dir;
    std::atomic<bool> cancel{false}, recording{false};
    auto control = session::Control::create(0ns);
    control->on_recording = [&recording] { recording.store(true); };

    // The stroke's pixels on the screen: yellow ones in the box around its middle.
    int on_screen = -1;
    std::thread presenter([&] {
        for (int i = 0; i < 1000 && !recording.load(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        client("xdotool", {"keydown", "alt", "sleep", "0.15", "mousemove", "800", "600", "mousedown", "1", "mousemove",
                           "1000", "610", "sleep", "0.03", "mousemove", "1200", "625", "sleep", "0.03", "mousemove",
                           "1400", "640", "sleep", "0.03", "mouseup", "1", "sleep", "0.05", "keyup", "alt"});
        // The overlay draws on its own time: looked at until the stroke shows (a slow build is late).
        for (int attempt = 0; attempt < 40 && on_screen <= 20; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(50ms);
            auto shot = ts::RootShot::take(*server, (dir / "screen-during-take.png").string());
            if (!shot) return;
            on_screen = 0;
            for (int y = 590; y < 660; ++y)
                for (int x = 1050; x < 1150; ++x)
                    if (near(shot->at(x, y), 0xFFC430, 40)) ++on_screen;
        }
    });
    auto result = record_with_preview(dir / "take.orvoplenk", TimeLeft{4, 0}, CaptureTarget{CaptureTarget::MainDisplay{}},
                                      ink_options(), cancel, control, nullptr, std::nullopt);
    presenter.join();
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_GT(on_screen, 20) << "the overlay drew no stroke on the screen";

    const fs::path bundle = dir / "take.orvoplenk";
    EXPECT_EQ(entries(bundle), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_EQ(project->manifest.ink->size(), 1u);
    const core::InkStroke& s = project->manifest.ink->front();
    EXPECT_EQ(s.tool, core::InkTool::pen);
    EXPECT_EQ(s.color, (core::Rgb{255, 196, 48}));
    ASSERT_GE(s.points->size(), 2u);
    EXPECT_NEAR(s.points->front().x, 800.0 / 2560, 0.002);
    EXPECT_NEAR(s.points->front().y, 600.0 / 1440, 0.002);
    EXPECT_NEAR(s.points->back().x, 1400.0 / 2560, 0.002);
    // Take ticks: drawn some 0.4 s into the take, released before it ended.
    EXPECT_GT(s.points->front().at, Tick::from_seconds(0.2));
    ASSERT_TRUE(s.released_at.has_value());
    EXPECT_GT(*s.released_at, s.points->back().at);
    EXPECT_LT(*s.released_at, Tick::from_seconds(3));
    EXPECT_EQ(s.end, *s.released_at + core::InkStroke::fade_time());

    // The movie while the stroke still showed on the screen: grey where it was.
    const double shown = static_cast<double>((*s.released_at).value) / Tick::TICKS_PER_SECOND + 0.2;
    const Picture p = picture(bundle / "screen.mp4", shown);
    ASSERT_GT(p.width, 0);
    int in_movie = 0;
    for (int y = 590 * 3 / 4; y < 660 * 3 / 4; ++y)
        for (int x = 1050 * 3 / 4; x < 1150 * 3 / 4; ++x)
            if (!near(p.at(x, y), 0x808080, 40)) ++in_movie;
    EXPECT_EQ(in_movie, 0);

    // The drag was telemetry of the drawing pointer.
    const std::string telemetry = dir.read("take.orvoplenk/telemetry.jsonl");
    auto events = core::read_telemetry(telemetry);
    ASSERT_TRUE(events.has_value());
    EXPECT_TRUE(std::any_of(events->begin(), events->end(),
                            [](const core::Event& e) { return e.kind == core::EventKind::ink_cursor; }));
}

}  // namespace
