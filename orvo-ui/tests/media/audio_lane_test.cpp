// The audio block's arithmetic: drag limits of the body and both edges,
// edge zones, seeks, and the waveform columns (their count, their peaks and
// their square-root heights).

#include "orvo_ui/audio_lane/audio_lane.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::ui::audio_lane {
namespace {

using core::testing::sec;

// A 10 s file used from 2 s on for 5 s, placed at 3 s, on a 20 s lane at 0.1 s per point.
core::AudioTrack track() {
    core::AudioTrack t = core::testing::audio_track("a.wav", 10);
    t.at = sec(3);
    t.offset = sec(2);
    t.length = sec(5);
    return t;
}

Slice slice(const core::AudioTrack& t, double limit = 20) {
    Slice s;
    s.start = t.at;
    s.end = (t.at + t.length).min(sec(limit));
    s.seconds_per_point = 0.1;
    s.limit = sec(limit);
    s.rect = {{30, 0}, {30 + float((s.end - s.start).to_seconds() / 0.1), 24}};
    s.movable = true;
    return s;
}

TEST(AudioLaneDrag, EdgesAndBodyStopAtTheirLimits) {
    struct Case {
        const char* name;
        Edge edge;
        double points;  // pointer movement
        Tick at, offset, length;
        double limit = 20;
    };
    const Tick ms{Tick::TICKS_PER_SECOND / 1000};
    const std::vector<Case> cases = {
        {"body right", Edge::Body, 40, sec(7), sec(2), sec(5)},
        {"body left past 0", Edge::Body, -100, sec(0), sec(2), sec(5)},
        {"body right past the lane", Edge::Body, 500, sec(20) - Tick{1}, sec(2), sec(5)},
        {"start left: the file's beginning comes first", Edge::Start, -50, sec(1), sec(0), sec(7)},
        {"start right", Edge::Start, 10, sec(4), sec(3), sec(4)},
        {"start right stops 1 ms before the end", Edge::Start, 200, sec(8) - ms, sec(7) - ms, ms},
        {"start right never past the limit", Edge::Start, 200, sec(5), sec(4), sec(3), 5},
        {"end right stops at the file's end", Edge::End, 100, sec(3), sec(2), sec(8)},
        {"end left stops at 1 ms", Edge::End, -100, sec(3), sec(2), ms},
        {"end right not bound by the limit", Edge::End, 100, sec(3), sec(2), sec(8), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::AudioTrack t = track();
        const Slice s = slice(t, c.limit);
        const Drag d{t.at, t.offset, c.edge == Edge::End ? s.end - t.at : t.length, 50, c.edge};
        const core::AudioTrack out = s.dragged(d, t, float(50 + c.points));
        EXPECT_EQ(out.at, c.at);
        EXPECT_EQ(out.offset, c.offset);
        EXPECT_EQ(out.length, c.length);
        EXPECT_EQ(out.source_length, t.source_length);
        EXPECT_EQ(out.asset, t.asset);
    }
}

TEST(AudioLaneDrag, StartEdgeStopsWhereAtReachesZeroFirst) {
    core::AudioTrack t = track();
    t.at = sec(1);  // less than the offset of 2 s
    const Slice s = slice(t);
    const core::AudioTrack out = s.dragged(Drag{t.at, t.offset, t.length, 50, Edge::Start}, t, -50);
    EXPECT_EQ(out.at, sec(0));
    EXPECT_EQ(out.offset, sec(1));
    EXPECT_EQ(out.length, sec(6));
    // A block shorter than 1 ms cannot move its start to the right.
    t.length = Tick{1000};
    const core::AudioTrack tiny = s.dragged(Drag{t.at, t.offset, t.length, 50, Edge::Start}, t, 60);
    EXPECT_EQ(tiny.at, t.at);
    EXPECT_EQ(tiny.length, t.length);
}

TEST(AudioLaneZones, EdgesSeeksAndHiddenEnds) {
    const core::AudioTrack t = track();
    Slice s = slice(t);  // 50 points wide from x = 30
    EXPECT_EQ(s.edge_at(30, t), Edge::Start);
    EXPECT_EQ(s.edge_at(38, t), Edge::Start);
    EXPECT_EQ(s.edge_at(39, t), Edge::Body);
    EXPECT_EQ(s.edge_at(72, t), Edge::End);
    // A click at the very right end seeks to one tick before the end; the left edge to 0.
    EXPECT_EQ(s.seek_at(80), sec(5) - Tick{1});
    EXPECT_EQ(s.seek_at(20), Tick{0});
    EXPECT_EQ(s.seek_at(40), sec(1));
    // A start before the visible range and an end past the view have no zones.
    s.start = t.at + sec(1);
    s.end = sec(7);
    EXPECT_EQ(s.edge_at(30, t), Edge::Body);
    EXPECT_EQ(s.edge_at(80, t), Edge::Body);
    // A narrow block's zones are a quarter of its width each.
    Slice narrow = slice(t);
    narrow.rect.max.x = narrow.rect.min.x + 8;
    EXPECT_EQ(narrow.edge_at(31.9f, t), Edge::Start);
    EXPECT_EQ(narrow.edge_at(33, t), Edge::Body);
    EXPECT_EQ(narrow.edge_at(36.1f, t), Edge::End);
}

// A waveform of 400 peaks per second: `seconds` of `value`.
waveform::Waveform flat(double seconds, std::uint16_t value) {
    return waveform::Waveform{std::vector<std::uint16_t>(std::size_t(seconds * 400), value), 48000, 120};
}

TEST(AudioLaneWaveform, ColumnsAreCappedAndHeightsFollowTheSquareRoot) {
    core::AudioTrack t = core::testing::audio_track("a.wav", 10);
    Slice s = slice(t);
    s.rect = {{0, 0}, {100, 26}};  // half height room: 13 - 3 = 10
    s.seconds_per_point = 0.1;
    // A quarter of full scale draws half of the room.
    const auto quarter = bars(s, 0, 100, t, flat(10, 8192));
    ASSERT_EQ(quarter.size(), 50u);
    for (const Bar& b : quarter) EXPECT_FLOAT_EQ(b.half, 5.0f);
    EXPECT_FLOAT_EQ(quarter[0].x, 1.0f);
    // Full scale (the most negative sample) fills it.
    EXPECT_FLOAT_EQ(bars(s, 0, 100, t, flat(10, 32768)).at(0).half, 10.0f);
    // Tiny values are not drawn.
    EXPECT_TRUE(bars(s, 0, 100, t, flat(10, 40)).empty());
    // However wide, at most 2,048 columns.
    s.rect.max.x = 10'000;
    s.seconds_per_point = 0.001;
    EXPECT_EQ(bars(s, 0, 10'000, t, flat(10, 8192)).size(), kMaxColumns);
}

TEST(AudioLaneWaveform, ColumnsTakeTheLargestPeakOfTheirFileTime) {
    waveform::Waveform w = flat(10, 0);
    w.peaks[1200] = 20000;  // 3.0 s into the file
    EXPECT_EQ(peak_between(w, sec(2.999), sec(3.001)), 20000);
    EXPECT_EQ(peak_between(w, sec(3.0025), sec(3.01)), 0);
    // The end is exclusive: a range that ends exactly at peak 1200's first frame leaves it out.
    EXPECT_EQ(peak_between(w, sec(2.99), sec(3.0)), 0);
    EXPECT_EQ(peak_between(w, sec(20), sec(30)), 0);  // past the peaks
    EXPECT_EQ(peak_between(w, sec(-1), sec(0.001)), 0);
    // With the file's offset: the column over lane time 4 s of a track at 3 s from 2 s in shows file time 3 s.
    core::AudioTrack t = track();
    Slice s = slice(t);
    s.rect = {{0, 0}, {50, 26}};
    s.seconds_per_point = 0.1;  // column i covers 0.2 s of file time from 2 + 0.2 i
    const auto b = bars(s, 0, 50, t, w);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0].x, 11.0f);  // column 5 of 25, two points each
}

}  // namespace
}  // namespace orvo::ui::audio_lane
