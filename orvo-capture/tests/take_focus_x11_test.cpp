// Takes with typing zoom on Xvfb (2560 x 1440, openbox): stand-ins of orvo-focus for what
// the take does with the helper's answers and its failures, and the real orvo-focus with the
// GTK typing window on a private accessibility bus.

#include "take_fixture.hpp"
#include "accessibility_bus.hpp"

#include "orvo_capture/helper_command.hpp"
#include "orvo_core/telemetry.hpp"

#include <fstream>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::take_testing;

Devices typing_options() {
    Devices d = plain_options();
    d.typing_zoom = true;
    return d;
}

// Records a display take of `seconds` into the folder's take.orvoplenk, typing `text` with
// xdotool once it records.
std::expected<Recording, Error> typed_display_take(const ts::TempDir& dir, const std::string& text, int seconds) {
    std::atomic<bool> cancel{false}, recording{false};
    auto control = session::Control::create(0ns);
    control->on_recording = [&recording] { recording.store(true); };
    std::thread typist([&] {
        for (int i = 0; i < 1000 && !recording.load(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        client("xdotool", {"type", "--delay", "150", text});
    });
    auto result = record_with_preview(dir / "take.orvoplenk", TimeLeft{static_cast<std::uint64_t>(seconds), 0},
                                      CaptureTarget{CaptureTarget::MainDisplay{}}, typing_options(), cancel, control,
                                      nullptr, std::nullopt);
    typist.join();
    return result;
}

// The typing events of the take's telemetry.
std::vector<core::Event> typing_events_of(const ts::TempDir& dir) {
    auto events = core::read_telemetry(dir.read("take.orvoplenk/telemetry.jsonl"));
    EXPECT_TRUE(events.has_value());
    std::vector<core::Event> typed;
    for (const auto& e : events.value_or(std::vector<core::Event>{}))
        if (e.kind == core::EventKind::typing) typed.push_back(e);
    return typed;
}

// The helper folder is one of the test's own, holding stand-ins written by the case.
class StandInFocusTake : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "stand-in");
        camera::set_helper_folder_for_tests(dir / "stand-in");
    }
    void TearDown() override { camera::set_helper_folder_for_tests(std::nullopt); }
    void stand_in(const std::string& body) {
        const auto path = dir / "stand-in" / "orvo-focus";
        std::ofstream(path) << "#!/bin/sh\nD='" << dir.path().string() << "'\necho \"$*\" > \"$D/args\"\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    std::expected<Recording, Error> typed_take(const std::string& text, int seconds = 3) {
        return typed_display_take(dir, text, seconds);
    }
    std::vector<core::Event> typing_events() const { return typing_events_of(dir); }

    ts::Scene scene = start_scene({scene_window("300,300,640,480", "Typed into")});
    ts::TempDir dir;
};

TEST_F(StandInFocusTake, TheStandInsAnswersToTheTapsProbesBecomeTypingTelemetry) {
    // Notes every probe and answers it with a fixed point.
    stand_in("while read tick host pid x y w h; do\n"
             "  echo \"$x $y $w $h\" >> \"$D/probes\"\n"
             "  echo \"$tick 0.25 0.5\"\n"
             "done");
    auto result = typed_take("hello world");
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_TRUE(result->notes.empty()) << result->notes.front();
    EXPECT_EQ(dir.read("args"), "0 0\n");  // a display, and the program's own windows shown
    const std::string probes = dir.read("probes");
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.substr(0, probes.find('\n')), "0 0 2560 1440");
    const auto typed = typing_events();
    // Probes at most four a second over some 1.3 s of typing.
    ASSERT_GE(typed.size(), 2u);
    EXPECT_LE(typed.size(), 8u);
    EXPECT_EQ(typed.size(), static_cast<std::size_t>(std::count(probes.begin(), probes.end(), '\n')));
    for (const auto& e : typed) {
        EXPECT_EQ(e.position.x, 0.25);
        EXPECT_EQ(e.position.y, 0.5);
        EXPECT_GT(e.at, Tick::from_seconds(0.2));
        EXPECT_LT(e.at, Tick::from_seconds(3));
    }
    EXPECT_TRUE(std::is_sorted(typed.begin(), typed.end(), [](const auto& a, const auto& b) { return a.at < b.at; }));
}

TEST_F(StandInFocusTake, AnUntrustedHelperLeavesTheTakeRecordedWithTheAccessibilityNote) {
    stand_in("exit 1");
    auto result = typed_take("abc", 2);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{
                                 "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці."});
    EXPECT_TRUE(typing_events().empty());
    EXPECT_EQ(entries(dir / "take.orvoplenk"), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
}

TEST_F(StandInFocusTake, AMissingHelperLeavesTheTakeRecordedWithTheStartError) {
    auto result = typed_take("abc", 2);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{"Не знайдено допоміжної програми orvo-focus: її шукали тут: " +
                                                      (dir / "stand-in" / "orvo-focus").string() +
                                                      ". Установіть OrvoPlenk знову."});
    EXPECT_TRUE(typing_events().empty());
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
}

TEST_F(StandInFocusTake, ABadAnswerKeepsTheTakeWithTheTrackFaultAsItsNote) {
    stand_in("while read line; do echo '1 0.5 2'; done");
    auto result = typed_take("abc", 2);
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{"invalid focus position"});
    EXPECT_TRUE(typing_events().empty());
}

// The real helper: typing into the window's entry while a display take records.
class RealFocusTake : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = ts::TypingApp::start(*server);
        ASSERT_TRUE(started.has_value()) << started.error();
        app.emplace(std::move(*started));
        client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())});
        ASSERT_TRUE(app->focus("entry").has_value());
        ASSERT_TRUE(app->position(0).has_value());
    }
    void TearDown() override { app.reset(); }

    std::expected<Recording, Error> typed_take(const std::string& text) { return typed_display_take(dir, text, 3); }
    std::vector<core::Event> typing_events() const { return typing_events_of(dir); }

    std::optional<ts::TypingApp> app;
    ts::TempDir dir;
};

TEST_F(RealFocusTake, TypingIntoTheEntryGivesTypingEventsAtItsCaret) {
    const auto before = app->caret();
    ASSERT_TRUE(before.has_value());
    std::optional<Recording> recorded;
    {
        const orvo::capture::testing::OnAccessibilityBus bus(*app);
        auto result = typed_take("typing zoom");
        ASSERT_TRUE(result.has_value()) << result.error().chain();
        recorded = std::move(*result);
    }
    EXPECT_TRUE(recorded->notes.empty()) << recorded->notes.front();
    const auto after = app->caret();
    ASSERT_TRUE(after.has_value());
    ASSERT_GT(after->x, before->x) << "the typing did not reach the entry";
    const auto typed = typing_events();
    ASSERT_GE(typed.size(), 2u);
    // Each answer lies on the caret's line, between where the caret started and where it ended.
    const double y = (before->y + before->height / 2) / 1440;
    for (const auto& e : typed) {
        EXPECT_NEAR(e.position.y, y, 1.0 / 1440);
        EXPECT_GE(e.position.x, (before->x - 1) / 2560);
        EXPECT_LE(e.position.x, (after->x + 1) / 2560);
        EXPECT_GT(e.at, Tick::from_seconds(0.2));
    }
    // Later answers are further along the line.
    EXPECT_GT(typed.back().position.x, typed.front().position.x);
}

TEST_F(RealFocusTake, WithoutTheBusTheTakeRecordsWithTheAccessibilityNote) {
    const orvo::capture::testing::NoAccessibilityBus no_bus;
    auto result = typed_take("abc");
    ASSERT_TRUE(result.has_value()) << result.error().chain();
    EXPECT_EQ(result->notes, std::vector<std::string>{
                                 "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці."});
    EXPECT_TRUE(typing_events().empty());
    auto project = core::timeline::Project::load((dir / "take.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
}

}  // namespace
