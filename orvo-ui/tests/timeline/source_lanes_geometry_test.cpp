// The source lanes view's and the camera lane's arithmetic without a display:
// the ruler's steps and labels, the removed spans and cut points, keyframe
// picking, the trim handles, camera clip moves and trims, and the camera a
// row's label chooses with the playhead it moves to.

#include "orvo_ui/camera/lane.hpp"
#include "orvo_ui/timeline/source_lanes.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

namespace source = timeline::source;
using camera::Zone;

Tick sec(double s) { return Tick::from_seconds(s); }
const Tick kMs = Tick::from_units(1, 1000);

core::Manifest recording(double seconds) {
    core::Manifest m;
    m.duration = sec(seconds);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    return m;
}

core::CameraTrack placed_camera(std::string asset, double start, double offset, double length) {
    core::CameraTrack c;
    c.asset = std::move(asset);
    c.duration = sec(60);
    c.edit = core::CameraEdit{sec(start), sec(offset), sec(length)};
    return c;
}

TEST(SourceRuler, StepsRunOneTwoFiveOverTheLabelsThatFit) {
    struct Case {
        double duration;
        float width, label;
        double want;
    };
    const Case cases[] = {
        {30, 814, 50, 5},       // 8.8 labels of 92 points: 3.4 s rounds up to 5
        {30, 814, 100, 5},      // 120-point spacing: 4.4 s
        {3600, 814, 60, 500},   // 406.9 s
        {12, 814, 50, 2},       // 1.36 s
        {0.5, 814, 50, 0.1},    // 0.0565 s is above 5 hundredths: the next power of ten
        {0.2, 814, 50, 0.05},   // 0.0226 s
        {30, 50, 50, 50},       // narrower than one label: one label over the whole duration
        {100, 920, 30, 10},     // exactly ten labels of 92 points: 10 s is the first step that reaches it
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(source::ruler_step(c.duration, c.width, c.label), c.want) << c.duration << " " << c.width;
    EXPECT_EQ(source::ruler_step(0, 814, 50), 0);
}

TEST(SourceRuler, LabelsHaveTheStepsDecimals) {
    struct Case {
        double t, step;
        const char* want;
    };
    const Case cases[] = {{20, 5, "20"}, {1000, 500, "1000"}, {1.5, 0.5, "1.5"}, {0.2, 0.1, "0.2"}, {0.05, 0.05, "0.050"}, {0.02, 0.01, "0.020"}};
    for (const Case& c : cases) EXPECT_EQ(source::tick_label(c.t, c.step), c.want) << c.t;
}

TEST(SourceRuler, TicksCoverTheVisibleRangeAndLabelsStayClearOfTheDurationLabel) {
    const timeline::TimeAxis axis{146, 814, sec(30)};
    const auto width = [](const std::string& s) { return 8.0f * float(s.size()); };
    struct Case {
        float vis_left, vis_right, duration_label;
        std::vector<double> times;
        std::vector<double> labelled;
    };
    const Case cases[] = {
        // All visible: 0 .. 30 s; 30 at the right end would run into the duration label.
        {146, 960, 60, {0, 5, 10, 15, 20, 25, 30}, {0, 5, 10, 15, 20, 25}},
        // Scrolled: only indices 2 .. 5 are produced.
        {500, 700, 60, {10, 15, 20, 25}, {10, 15, 20, 25}},
        // A wide duration label ends the labels sooner.
        {146, 960, 300, {0, 5, 10, 15, 20, 25, 30}, {0, 5, 10, 15}},
        // Left of the axis counts as its start.
        {0, 300, 60, {0, 5, 10}, {0, 5, 10}},
    };
    for (const Case& c : cases) {
        std::vector<double> times, labelled;
        for (const source::RulerTick& t : source::ruler_ticks(axis, 5, c.vis_left, c.vis_right, c.duration_label, width)) {
            times.push_back(t.seconds);
            EXPECT_FLOAT_EQ(t.x, axis.x_at(sec(t.seconds)));
            if (t.label) {
                labelled.push_back(t.seconds);
                EXPECT_EQ(*t.label, source::tick_label(t.seconds, 5));
            }
        }
        EXPECT_EQ(times, c.times) << c.vis_left << " " << c.duration_label;
        EXPECT_EQ(labelled, c.labelled) << c.vis_left << " " << c.duration_label;
    }
}

TEST(SourceSpans, RemovedSpansAreTheComplementOfTheKeptSpansWithinTheTrim) {
    struct Case {
        std::optional<core::Trim> trim;
        std::vector<core::Trim> cut;
        std::vector<core::Trim> removed;
        std::vector<Tick> starts;
    };
    const Case cases[] = {
        {std::nullopt, {}, {}, {Tick::zero()}},
        {core::Trim{sec(2), sec(28)}, {}, {{Tick::zero(), sec(2)}, {sec(28), sec(30)}}, {sec(2)}},
        {core::Trim{sec(2), sec(28)}, {{sec(10), sec(12)}}, {{Tick::zero(), sec(2)}, {sec(10), sec(12)}, {sec(28), sec(30)}}, {sec(2), sec(12)}},
        {std::nullopt, {{Tick::zero(), sec(5)}, {sec(20), sec(30)}}, {{Tick::zero(), sec(5)}, {sec(20), sec(30)}}, {sec(5)}},
    };
    for (const Case& c : cases) {
        core::Manifest m = recording(30);
        m.trim = c.trim;
        m.removed = c.cut;
        ASSERT_TRUE(m.validate_edit().has_value());
        EXPECT_EQ(source::removed_spans(m), c.removed);
        EXPECT_EQ(source::kept_starts(m), c.starts);
    }
}

TEST(SourceKeys, TheNearestKeyframeWithinTenPointsTheEarlierOnATie) {
    // 10 points a second.
    const timeline::TimeAxis axis{0, 1000, sec(100)};
    std::vector<core::ZoomKeyframe> keys(3);
    keys[0].at = sec(10);
    keys[1].at = sec(11);
    keys[2].at = sec(40);
    struct Case {
        float x;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {{105, 0}, {106, 1}, {120, 1}, {121, std::nullopt}, {90, 0}, {89, std::nullopt}, {395, 2}};
    for (const Case& c : cases) EXPECT_EQ(source::nearest_key(keys, axis, c.x), c.want) << c.x;
    EXPECT_EQ(source::nearest_key({}, axis, 100), std::nullopt);
}

TEST(SourceTrim, HandlesStopOneMillisecondShortOfEachOther) {
    struct Case {
        core::Trim trim;
        Tick duration;
        bool start;
        Tick t;
        core::Trim want;
    };
    const Tick half_ms = Tick::from_units(1, 2000);
    const Case cases[] = {
        {{sec(5), sec(20)}, sec(30), true, sec(3), {sec(3), sec(20)}},
        {{sec(5), sec(20)}, sec(30), true, sec(25), {sec(20) - kMs, sec(20)}},
        {{sec(5), sec(20)}, sec(30), false, sec(30), {sec(5), sec(30)}},
        {{sec(5), sec(20)}, sec(30), false, Tick::zero(), {sec(5), sec(5) + kMs}},
        // Shorter than a millisecond: the trim keeps the whole recording.
        {{Tick::zero(), half_ms}, half_ms, true, half_ms, {Tick::zero(), half_ms}},
        {{Tick::zero(), half_ms}, half_ms, false, Tick::zero(), {Tick::zero(), half_ms}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source::dragged_trim(c.trim, c.duration, c.start, c.t), c.want) << c.start << " " << c.t.to_seconds();
}

TEST(SourceMargin, AScrollBarWideWithAudioAtLeastTwelve) {
    EXPECT_EQ(source::right_margin(false, 20), 12);
    EXPECT_EQ(source::right_margin(true, 20), 20);
    EXPECT_EQ(source::right_margin(true, 10), 12);
}

TEST(CameraDrag, BodyMovesAndEdgesTrimWithinTheRecordingAndTheMedia) {
    const Tick d = sec(30);
    const core::CameraEdit origin{sec(5), sec(2), sec(10)};
    struct Case {
        core::CameraEdit origin;
        Zone zone;
        Tick delta;
        Tick media_end;
        core::CameraEdit want;
    };
    const Tick half_ms = Tick::from_units(1, 2000);
    const Case cases[] = {
        {origin, Zone::Body, sec(3), sec(12), {sec(8), sec(2), sec(10)}},
        {origin, Zone::Body, sec(100), sec(12), {d - kMs, sec(2), sec(10)}},
        {origin, Zone::Body, sec(-100), sec(12), {Tick::zero(), sec(2), sec(10)}},
        // The left edge stops where the media starts (offset 0) before the recording's start.
        {origin, Zone::LeftEdge, sec(-100), sec(12), {sec(3), Tick::zero(), sec(12)}},
        // ... or where the recording starts, when the media reaches further back.
        {{sec(1), sec(4), sec(10)}, Zone::LeftEdge, sec(-100), sec(14), {Tick::zero(), sec(3), sec(11)}},
        {origin, Zone::LeftEdge, sec(100), sec(12), {sec(15) - kMs, sec(12) - kMs, kMs}},
        {origin, Zone::LeftEdge, sec(1), sec(12), {sec(6), sec(3), sec(9)}},
        // The right edge stops at the media's end and at 1 ms.
        {origin, Zone::RightEdge, sec(100), sec(12), origin},
        {origin, Zone::RightEdge, sec(100), sec(20), {sec(5), sec(2), sec(18)}},
        {origin, Zone::RightEdge, sec(-100), sec(12), {sec(5), sec(2), kMs}},
        // A clip shorter than 1 ms keeps its own length as the least.
        {{sec(5), sec(2), half_ms}, Zone::RightEdge, sec(-100), sec(12), {sec(5), sec(2), half_ms}},
        // Near the end the time left after the start is the least.
        {{d - half_ms, sec(2), sec(5)}, Zone::Body, sec(1), sec(12), {d - half_ms, sec(2), sec(5)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera::dragged(c.origin, c.zone, c.delta, d, c.media_end), c.want)
            << int(c.zone) << " " << c.delta.to_seconds() << " from " << c.origin.start.to_seconds();
}

TEST(CameraRow, TheLabelChoosesTheCameraUnderThePlayheadElseTheCurrentElseTheFirst) {
    core::Manifest m = recording(30);
    m.camera = placed_camera("cam.mp4", 0, 0, 10);
    m.camera_clips = {core::CameraClip{placed_camera("cam-2.mp4", 15, 0, 10), {}}};
    const std::vector<std::size_t> row{0, 1};
    struct Case {
        Tick playhead;
        std::size_t current, want;
    };
    const Case cases[] = {{sec(18), 0, 1}, {sec(5), 1, 0}, {sec(12), 1, 1}, {sec(12), 5, 0}};
    for (const Case& c : cases) EXPECT_EQ(camera::row_camera(m, row, c.playhead, c.current), c.want) << c.playhead.to_seconds();
}

TEST(CameraRow, FirstKeptMomentOfAPlacement) {
    core::Manifest m = recording(30);
    m.trim = core::Trim{sec(2), sec(28)};
    m.removed = {{sec(10), sec(20)}};
    struct Case {
        core::CameraEdit placement;
        std::optional<Tick> want;
    };
    const Case cases[] = {
        {{Tick::zero(), Tick::zero(), sec(5)}, sec(2)},
        {{sec(12), Tick::zero(), sec(10)}, sec(20)},
        {{sec(12), Tick::zero(), sec(5)}, std::nullopt},
        {{sec(28), Tick::zero(), sec(2)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(camera::first_kept_moment(m, c.placement), c.want) << c.placement.start.to_seconds();
}

}  // namespace
}  // namespace orvo::ui
