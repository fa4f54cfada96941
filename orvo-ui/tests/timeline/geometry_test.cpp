// The timeline's arithmetic without a display: the time text, the axis, the
// frame's clamp, widths and re-anchoring, the ruler's step, the scene order
// and trims, the block labels and the preview stretch.

#include "orvo_ui/sequence/ruler.hpp"
#include "orvo_ui/sequence/scenes.hpp"
#include "orvo_ui/timeline/axis.hpp"
#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/timeline/time_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::ui {
namespace {

Tick sec(double s) { return Tick::from_seconds(s); }
Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

TEST(TimeText, MinutesSecondsAndMilliseconds) {
    struct Case {
        Tick t;
        const char* want;
    };
    const Case cases[] = {
        {sec(65.25), "01:05.250"},  {Tick::zero(), "00:00.000"}, {sec(-3), "00:00.000"},
        {sec(6000), "100:00.000"},  {Tick{1}, "00:00.000"},      {ms(999) + Tick{Tick::TICKS_PER_SECOND / 2000}, "00:01.000"},
        {sec(59.9994), "00:59.999"},
    };
    for (const Case& c : cases) EXPECT_EQ(timeline::time_text(c.t), c.want) << c.t.value;
}

TEST(TimeAxis, MapsBothWaysAndGuardsAZeroSpan) {
    const timeline::TimeAxis axis{146, 600, sec(60)};
    EXPECT_FLOAT_EQ(axis.x_at(sec(30)), 446);
    EXPECT_FLOAT_EQ(axis.x_at(sec(90)), 1046);  // outside the width: the caller clamps
    EXPECT_EQ(axis.time_at(446), sec(30));
    EXPECT_EQ(axis.pointer_time(100), Tick::zero());
    EXPECT_EQ(axis.pointer_time(900), sec(60));
    EXPECT_EQ(axis.pointer_time(NAN), Tick::zero());
    const timeline::TimeAxis empty{146, 600, Tick::zero()};
    EXPECT_FLOAT_EQ(empty.x_at(sec(5)), 146);
    EXPECT_EQ(empty.pointer_time(400), Tick::zero());
}

TEST(LaneShading, ARectangleBetweenTwoPixelCentresPaintsNothing) {
    struct Case {
        float a, b, scale;
        bool covers;
    };
    for (const Case& c : {Case{10.6f, 10.9f, 1, false},    // between the centres 10.5 and 11.5
                          Case{10.2f, 10.6f, 1, true},     // over 10.5
                          Case{10.45f, 10.48f, 1, true},   // within a sixteenth of 10.5: painted, to be sure
                          Case{10.0f, 10.3f, 1, false},
                          Case{10.6f, 10.9f, 2, true},     // at two pixels a point: 21.2 .. 21.8 holds 21.5
                          Case{10.1f, 10.2f, 2, false},    // 20.2 .. 20.4
                          Case{-0.4f, -0.1f, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.a << " .. " << c.b << " at " << c.scale);
        EXPECT_EQ(timeline::covers_pixel_column(c.a, c.b, c.scale), c.covers);
    }
}

TEST(LaneShading, ARectangleJoinsARunWhereItMeetsItOrTheGapHoldsNoPixelCentre) {
    struct Case {
        float a, b, scale;
        bool joins;
        float from, to;  // the run afterwards
    };
    // The run 10.2 .. 11.7.
    for (const Case& c : {Case{11.0f, 12.5f, 1, true, 10.2f, 12.5f},   // overlapping
                          Case{11.7f, 13.2f, 1, true, 10.2f, 13.2f},   // touching
                          Case{11.8f, 13.3f, 1, true, 10.2f, 13.3f},   // the gap 11.7 .. 11.8 holds no centre
                          Case{12.6f, 14.1f, 1, false, 10.2f, 11.7f},  // the gap holds 12.5
                          Case{11.8f, 13.3f, 2, false, 10.2f, 11.7f},  // at two pixels a point it holds 23.5
                          Case{8.8f, 10.3f, 1, true, 8.8f, 11.7f},     // from the left, overlapping
                          Case{8.6f, 10.1f, 1, true, 8.6f, 11.7f},     // from the left, the gap 10.1 .. 10.2 bare
                          Case{8.0f, 9.4f, 1, false, 10.2f, 11.7f},    // the gap holds 9.5
                          Case{10.4f, 11.0f, 1, true, 10.2f, 11.7f}}) {  // inside
        SCOPED_TRACE(testing::Message() << c.a << " .. " << c.b << " at " << c.scale);
        timeline::ColumnRun run;
        EXPECT_FALSE(run.join(c.a, c.b, c.scale)) << "no run open";
        run.start(10.2f, 11.7f);
        EXPECT_EQ(run.join(c.a, c.b, c.scale), c.joins);
        EXPECT_FLOAT_EQ(run.from(), c.from);
        EXPECT_FLOAT_EQ(run.to(), c.to);
    }
}

timeline::FrameInput frame(float zoom, float zoom0, Tick p, Tick d, float scroll, bool go = false) {
    timeline::FrameInput in;
    in.zoom = zoom;
    in.zoom_at_frame_start = zoom0;
    in.available_width = 1000;
    in.item_spacing_x = 4;
    in.position = p;
    in.span = d;
    in.scroll = scroll;
    in.go_to_start = go;
    return in;
}

TEST(TimelineFrame, ClampsTheZoomAndMeasuresTheContent) {
    const auto g1 = timeline::frame_geometry(frame(1, 1, sec(0), sec(100), 0));
    EXPECT_EQ(g1.header, 146);
    EXPECT_EQ(g1.content, 854);
    EXPECT_EQ(g1.total, 1000);  // at zoom 1 the content is the visible width
    EXPECT_FALSE(g1.offset.has_value());
    for (const float z : {0.5f, 0.0f, -3.0f, float(NAN)}) EXPECT_EQ(timeline::frame_geometry(frame(z, 1, {}, sec(1), 0)).zoom, 1) << z;
    EXPECT_EQ(timeline::frame_geometry(frame(5000, 1, {}, sec(1), 0)).zoom, 1024);
    // The toolbar's halving at 1 ends at 1, with no re-anchoring since the zoom did not change.
    const auto halved = timeline::frame_geometry(frame(0.5f, 1, sec(50), sec(100), 0));
    EXPECT_EQ(halved.zoom, 1);
    EXPECT_FALSE(halved.offset.has_value());
    // Narrow: the width is at least 1, the content at least 1.
    auto narrow = frame(2, 2, {}, sec(1), 0);
    narrow.available_width = 0.2f;
    const auto gn = timeline::frame_geometry(narrow);
    EXPECT_EQ(gn.width, 1);
    EXPECT_EQ(gn.content, 1);
    auto source = frame(1, 1, {}, sec(1), 0);
    source.source_view = true;
    EXPECT_EQ(timeline::frame_geometry(source).header, 158);
}

TEST(TimelineFrame, ReAnchorsAVisiblePlayheadInPlaceAndAnInvisibleOneToTheMiddle) {
    // Visible: at zoom 1 the playhead at 25 % is at 146 + 213.5; after doubling it stays there.
    const auto visible = timeline::frame_geometry(frame(2, 1, sec(25), sec(100), 0));
    ASSERT_TRUE(visible.offset.has_value());
    const float before = 146 + 854 * 0.25f;
    EXPECT_FLOAT_EQ(146 + 854 * 0.25f * 2 - *visible.offset, before);
    // Scrolled out of view: it comes to W / 2.
    const auto hidden = timeline::frame_geometry(frame(8, 4, sec(90), sec(100), 0));
    ASSERT_TRUE(hidden.offset.has_value());
    EXPECT_FLOAT_EQ(146 + 854 * 0.9f * 8 - *hidden.offset, 500);
    // Go to start at any zoom: offset 0 with the playhead at the start.
    const auto start = timeline::frame_geometry(frame(64, 64, Tick::zero(), sec(100), 20000, true));
    ASSERT_TRUE(start.offset.has_value());
    EXPECT_EQ(*start.offset, 0);
    // Never past the content's end.
    const auto end = timeline::frame_geometry(frame(4, 2, sec(100), sec(100), 0));
    EXPECT_LE(*end.offset, end.total - end.width);
    // A zero span skips the re-anchoring.
    EXPECT_FALSE(timeline::frame_geometry(frame(4, 2, Tick::zero(), Tick::zero(), 0)).offset.has_value());
}

TEST(SequenceRuler, StepsAreOneTwoOrFiveTimesAPowerOfTen) {
    // 10 minutes on 900 points with 60-point labels: 9 labels fit, J = 66.7 s, step 100 s.
    EXPECT_DOUBLE_EQ(sequence::ruler_step(600, 900, 60), 100);
    EXPECT_DOUBLE_EQ(sequence::ruler_step(0.8, 900, 60), 0.1);
    EXPECT_DOUBLE_EQ(sequence::ruler_step(3, 300, 60), 1);   // 3 labels fit: J = 1
    EXPECT_DOUBLE_EQ(sequence::ruler_step(7, 300, 60), 5);   // J = 2.33
}

TEST(SequenceRuler, TenMinutesOn900PointsLabelEvery100SecondsUpTo500) {
    const auto sixty = [](const std::string&) { return 60.0f; };
    const auto marks = sequence::ruler_marks(sec(600), 166, 900, 0, 1, sixty);
    EXPECT_DOUBLE_EQ(marks.step, 100);
    EXPECT_EQ(marks.labels, (std::vector<double>{0, 100, 200, 300, 400, 500}));
    // Quarter steps between the labels, none on them.
    EXPECT_EQ(marks.minor.size(), 6u * 3);
    EXPECT_DOUBLE_EQ(marks.minor.front(), 25);
    // No wider than twice the label and 8 points: the end label alone.
    EXPECT_TRUE(sequence::ruler_marks(sec(600), 0, 128, 0, 1, sixty).labels.empty());
    // Only the visible part: the second half of the ruler starts at its step 3.
    const auto half = sequence::ruler_marks(sec(600), 166, 900, 0.5, 1, sixty);
    EXPECT_EQ(half.labels, (std::vector<double>{300, 400, 500}));
    // A zero span: no steps, the end label only.
    const auto none = sequence::ruler_marks(Tick::zero(), 166, 900, 0, 1, sixty);
    EXPECT_TRUE(none.labels.empty());
    EXPECT_TRUE(none.minor.empty());
}

std::vector<core::Scene> three() {
    std::vector<core::Scene> s(3);
    for (int i = 0; i < 3; ++i) {
        s[std::size_t(i)].bounds = {sec(i * 10), sec(i * 10 + 10)};
        s[std::size_t(i)].range = {sec(i * 10 + 2), sec(i * 10 + 8)};
    }
    return s;
}

TEST(SceneOrder, DropsOnTheOwnSlotChangeNothingAndTheTargetIsReducedWhenBelow) {
    const auto scenes = three();
    const auto placed = sequence::place(scenes, {Tick::zero(), sec(30)});
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_FALSE(sequence::reordered(scenes, placed, 1, 1).has_value());
    EXPECT_FALSE(sequence::reordered(scenes, placed, 1, 2).has_value());
    auto order = [&](const std::vector<core::Scene>& list) {
        std::vector<Tick> starts;
        for (const auto& s : list) starts.push_back(s.bounds.start);
        return starts;
    };
    // Scene 0 dropped before scene 2 gives 1, 0, 2; dropped past the last it becomes last.
    EXPECT_EQ(order(*sequence::reordered(scenes, placed, 0, 2)), (std::vector<Tick>{sec(10), sec(0), sec(20)}));
    EXPECT_EQ(order(*sequence::reordered(scenes, placed, 0, 3)), (std::vector<Tick>{sec(10), sec(20), sec(0)}));
    EXPECT_EQ(order(*sequence::reordered(scenes, placed, 2, 0)), (std::vector<Tick>{sec(20), sec(0), sec(10)}));
}

TEST(SceneOrder, AScenesOutsideTheTrimIsNotPlacedAndKeepsItsPlace) {
    const auto scenes = three();
    const auto placed = sequence::place(scenes, {sec(9), sec(30)});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].scene_index, 1u);
    EXPECT_EQ(placed[0].output_start, Tick::zero());
    EXPECT_EQ(placed[1].output_start, sec(6));
    // The last placed scene moved to the front: the unplaced scene 0 stays first.
    const auto moved = *sequence::reordered(scenes, placed, 1, 0);
    EXPECT_EQ(moved[0].bounds.start, sec(0));
    EXPECT_EQ(moved[1].bounds.start, sec(20));
    EXPECT_EQ(moved[2].bounds.start, sec(10));
}

TEST(SceneTrim, StopsAtTheBoundsTheTrimWindowAndOneMillisecond) {
    const auto scenes = three();
    const core::Trim window{sec(1), sec(27)};
    const auto placed = sequence::place(scenes, window);
    struct Case {
        std::size_t n;
        bool left;
        Tick delta;
        core::Trim want;
    };
    const Case cases[] = {
        {0, true, sec(-5), {sec(1), sec(8)}},            // the trim window's start, not the bounds' 0
        {1, true, sec(-5), {sec(10), sec(18)}},          // the bounds' start
        {1, false, sec(5), {sec(12), sec(20)}},          // the bounds' end
        {2, false, sec(5), {sec(22), sec(27)}},          // the trim window's end
        {1, true, sec(50), {sec(18) - ms(1), sec(18)}},  // 1 ms left
        {1, false, sec(-50), {sec(12), sec(12) + ms(1)}},
        {1, true, sec(1), {sec(13), sec(18)}},
    };
    for (const Case& c : cases) {
        const auto t = sequence::trimmed(scenes[placed[c.n].scene_index], placed[c.n], window, c.left, c.delta);
        EXPECT_EQ(t.range.start, c.want.start) << c.n << c.left;
        EXPECT_EQ(t.range.end, c.want.end) << c.n << c.left;
    }
    // A scene already shorter than 1 ms cannot shrink further.
    auto tiny = scenes;
    tiny[1].range = {sec(12), sec(12) + Tick{100}};
    const auto tp = sequence::place(tiny, {Tick::zero(), sec(30)});
    const auto t = sequence::trimmed(tiny[1], tp[1], {Tick::zero(), sec(30)}, true, sec(1));
    EXPECT_EQ(t.range.start, sec(12));
    EXPECT_EQ(t.change, Tick::zero());
}

TEST(SceneBlocks, LabelsSwitchAt26And80And190Points) {
    EXPECT_EQ(sequence::block_label(26), sequence::BlockLabel::None);
    EXPECT_EQ(sequence::block_label(26.5f), sequence::BlockLabel::Number);
    EXPECT_EQ(sequence::block_label(80), sequence::BlockLabel::Number);
    EXPECT_EQ(sequence::block_label(81), sequence::BlockLabel::Named);
    EXPECT_FALSE(sequence::shows_duration(190));
    EXPECT_TRUE(sequence::shows_duration(191));
}

TEST(SceneTransitions, PreviewAsksAroundTheBoundaryWithinTheTwoScenes) {
    std::vector<core::Scene> scenes(2);
    scenes[0].bounds = scenes[0].range = {sec(0), sec(10)};
    scenes[1].bounds = scenes[1].range = {sec(10), sec(20)};
    const auto placed = sequence::place(scenes, {sec(0), sec(20)});
    scenes[1].transition = core::Transition::cut;
    EXPECT_EQ(sequence::preview_range(placed, 1, scenes[1]), std::make_pair(sec(10) - ms(550), sec(10) + ms(550)));
    scenes[1].transition = core::Transition::cross_dissolve;
    scenes[1].transition_ms = 1000;
    EXPECT_EQ(sequence::preview_range(placed, 1, scenes[1]), std::make_pair(sec(10) - ms(1050), sec(10) + ms(1050)));
    // Shortened where the neighbours are shorter.
    std::vector<core::Scene> short_ones = scenes;
    short_ones[0].range = {sec(9.5), sec(10)};
    const auto sp = sequence::place(short_ones, {sec(0), sec(20)});
    EXPECT_EQ(sequence::preview_range(sp, 1, short_ones[1]).first, Tick::zero());
}

}  // namespace
}  // namespace orvo::ui
