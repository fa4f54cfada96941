// The editing screen's measures and the clock's arithmetic, without a display.

#include "orvo_ui/editor/layout.hpp"
#include "orvo_ui/playback/playback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo::ui::editor {
namespace {

TEST(TimelineHeight, TwoRowBaseBelow899PointsAndOneRowFromThere) {
    // A tall window: the content decides.
    EXPECT_FLOAT_EQ(timeline_height(898, 2000, {}), 194);
    EXPECT_FLOAT_EQ(timeline_height(899, 2000, {}), 158);
}

TEST(TimelineHeight, ShortWindowsCapTheTimeline) {
    struct Case {
        float w, h, expected;
    };
    for (const Case c : {Case{1200, 200, 102}, Case{800, 200, 102}, Case{1200, 250, 115}, Case{800, 300, 143}, Case{1200, 100, 102}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        TimelineContent lots;
        lots.lanes = 9;
        lots.camera_rows = 2;
        EXPECT_FLOAT_EQ(timeline_height(c.w, c.h, lots), c.expected);
    }
}

TEST(TimelineHeight, AtMostFourLanesCount) {
    TimelineContent four, many;
    four.lanes = 4;
    many.lanes = 11;
    EXPECT_FLOAT_EQ(timeline_height(1200, 4000, four), 158 + 4 * 29);
    EXPECT_FLOAT_EQ(timeline_height(1200, 4000, many), 158 + 4 * 29);
    TimelineContent rows;
    rows.camera_rows = 2;
    rows.annotation_extra = 10;
    rows.lanes = 1;
    EXPECT_FLOAT_EQ(timeline_height(1200, 4000, rows), 2 * 37 + 158 + 10 + 29);
}

TEST(InspectorWidth, QuarterOfTheWidthBetween252And304) {
    struct Case {
        float available, expected;
    };
    for (const Case c : {Case{400, 252}, Case{1008, 252}, Case{1100, 275}, Case{1216, 304}, Case{3000, 304}}) {
        SCOPED_TRACE(c.available);
        EXPECT_FLOAT_EQ(inspector_width(c.available), c.expected);
    }
}

TEST(CanvasFrame, LargestRectangleOfTheCanvasRatioCentred) {
    // Wide area: limited by height.
    const tk::Rect wide = canvas_frame({{0, 0}, {1000, 300}}, 1920, 1080);
    EXPECT_FLOAT_EQ(wide.height(), 300);
    EXPECT_NEAR(wide.width(), 300 * 16.0 / 9, 1e-3);
    EXPECT_NEAR(wide.center().x, 500, 1e-3);
    // Tall area: limited by width.
    const tk::Rect tall = canvas_frame({{10, 20}, {330, 1020}}, 1920, 1080);
    EXPECT_NEAR(tall.width(), 320, 1e-3);
    EXPECT_NEAR(tall.height(), 180, 1e-3);
    EXPECT_NEAR(tall.center().y, 520, 1e-3);
    // No room: nothing, never negative.
    const tk::Rect none = canvas_frame({{0, 0}, {100, -5}}, 16, 9);
    EXPECT_FLOAT_EQ(none.height(), 0);
}

TEST(TimeFieldText, MinutesSecondsMilliseconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case c : {Case{62.5, "01:02.500"}, Case{0, "00:00.000"}, Case{61 * 60, "61:00.000"}, Case{-3, "00:00.000"},
                         Case{65.25, "01:05.250"}, Case{0.0004, "00:00.000"}, Case{0.0005, "00:00.001"},
                         Case{std::nan(""), "00:00.000"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(time_field_text(c.seconds), c.text);
    }
}

TEST(ClockArithmetic, ElapsedTicksRoundAndNeverGoBack) {
    EXPECT_EQ(playback::elapsed_ticks(1.0), Tick{Tick::TICKS_PER_SECOND});
    EXPECT_EQ(playback::elapsed_ticks(-0.5), Tick{0});
    EXPECT_EQ(playback::elapsed_ticks(std::nan("")), Tick{0});
    EXPECT_EQ(playback::elapsed_ticks(std::numeric_limits<double>::infinity()), Tick::max_value());
}

TEST(ClockArithmetic, OvershootWrapsToThePhaseInsideTheLoop) {
    const Tick s{1000}, e{1300};
    EXPECT_EQ(playback::wrapped(Tick{1300}, s, e), Tick{1000});
    // 3.5 loop lengths past the end lands half way in.
    EXPECT_EQ(playback::wrapped(Tick{1300 + 3 * 300 + 150}, s, e), Tick{1150});
    // A loop of no length has no phase.
    EXPECT_EQ(playback::wrapped(Tick{2000}, e, e), std::nullopt);
    // Far past the end, without overflow.
    EXPECT_EQ(playback::wrapped(Tick::max_value(), Tick{0}, Tick{10}), Tick{INT64_MAX % 10});
}

}  // namespace
}  // namespace orvo::ui::editor

#include "orvo_ui/inspector/rail.hpp"
#include "orvo_ui/onboarding/editor.hpp"

#include "orvo_i18n/text.hpp"
#include "timeline_fixture.hpp"

namespace orvo::ui::onboarding {
namespace {

using core::testing::sec;

core::timeline::Project project_of(const core::Manifest& m, const std::string& telemetry = "") {
    auto p = core::timeline::Project::from_manifest(m, telemetry);
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
}

core::InkStroke stroke(double last_point, double end) {
    core::InkStroke s;
    s.points = std::vector<core::InkPoint>{core::InkPoint{sec(last_point - 0.2), 0.5f, 0.5f, false},
                                          core::InkPoint{sec(last_point), 0.6f, 0.5f, false}};
    s.released_at = sec(last_point);
    s.end = sec(end);
    return s;
}

class TourBar : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
};

TEST_F(TourBar, SummaryNamesScreenMicrophoneAndSystemAudioInOrder) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.audio = {core::testing::audio_track("system.wav", 10), core::testing::audio_track("microphone.wav", 10)};
    EXPECT_EQ(track_summary(m), "Screen · Microphone · System audio");
    m.audio.push_back(core::testing::audio_track("music.wav", 5));
    m.camera = core::testing::camera_track("camera.mp4", 10);
    m.ink = std::vector<core::InkStroke>{stroke(2, 4)};
    EXPECT_EQ(track_summary(m), "Screen · Webcam · Microphone · System audio · Audio · Annotations");
    EXPECT_EQ(track_summary(core::testing::plain_manifest(3)), "Screen");
}

TEST_F(TourBar, FirstClickSkipsClicksInCutParts) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.removed = {core::Trim{sec(0), sec(2)}};
    const std::string telemetry = core::testing::event_line("click", 1, 0.1, 0.1) + "\n" +
                                  core::testing::event_line("click", 3.5, 0.2, 0.2) + "\n";
    EXPECT_EQ(first_click(project_of(m, telemetry)), sec(3.5));
    EXPECT_EQ(first_click(project_of(core::testing::plain_manifest(10), telemetry)), sec(1));
    EXPECT_EQ(first_click(project_of(m)), std::nullopt);
}

TEST_F(TourBar, AStrokeStillVisibleAtASpanStartGivesTheStart) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.removed = {core::Trim{sec(1), sec(3)}};
    // Drawn at 1.5 s (cut), fading out until 4 s: visible when the kept span starts at 3 s.
    m.ink = std::vector<core::InkStroke>{stroke(1.5, 4), stroke(6, 7.5)};
    // The first kept span [0, 1) holds nothing; [3, 10) has the stroke from its start.
    EXPECT_EQ(first_stroke(m), sec(3));
    // Gone before the span starts: the later stroke.
    m.ink = std::vector<core::InkStroke>{stroke(1.5, 2.5), stroke(6, 7.5)};
    EXPECT_EQ(first_stroke(m), sec(6));
    EXPECT_EQ(first_stroke(core::testing::plain_manifest(10)), std::nullopt);
}

TEST_F(TourBar, CameraButtonOnlyWithACameraAnnotationsOnlyWithStrokes) {
    const auto labels = [](std::uint64_t step, const core::Manifest& m) {
        std::vector<std::string> out;
        for (const inspector::Section s : section_buttons(step, m)) out.emplace_back(inspector::label(s).get());
        return out;
    };
    core::Manifest m = core::testing::plain_manifest(10);
    EXPECT_EQ(labels(8, m), (std::vector<std::string>{"Audio"}));
    m.camera = core::testing::camera_track("camera.mp4", 10);
    m.ink = std::vector<core::InkStroke>{stroke(2, 4)};
    EXPECT_EQ(labels(8, m), (std::vector<std::string>{"Camera", "Audio", "Annotations"}));
    EXPECT_EQ(labels(5, m), (std::vector<std::string>{"Zoom", "Background"}));
    EXPECT_EQ(labels(9, m), (std::vector<std::string>{"Captions", "Steps"}));
    EXPECT_TRUE(labels(4, m).empty());
}

}  // namespace
}  // namespace orvo::ui::onboarding
