// What a take's stream kept of its rate's frames, and the take's note when it could not keep up.

#include "orvo_capture/take.hpp"
#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo;
using namespace orvo::capture;

platform::ScreenStreamCounters counters(std::uint64_t ticks, std::uint64_t missed, std::uint64_t overtaken,
                                        std::uint64_t dropped) {
    platform::ScreenStreamCounters c;
    c.ticks = ticks;
    c.missed = missed;
    c.overtaken = overtaken;
    c.dropped = dropped;
    c.complete = ticks - overtaken - dropped;
    return c;
}

TEST(FramesKept, DeadlinesPassedOvertakenBlockedAndRefusedFramesAreLost) {
    struct Case {
        const char* name;
        platform::ScreenStreamCounters counters;
        std::uint64_t refused;  // by the movie's full queue
        FramesKept want;
    };
    const Case cases[] = {
        {"every tick on time", counters(240, 0, 0, 0), 0, {240, 240}},
        {"a scaler at 100 ms a frame wakes for one deadline in three", counters(82, 158, 0, 0), 0, {82, 240}},
        {"a late frame bears the next tick's time", counters(240, 0, 3, 0), 0, {237, 240}},
        {"the encoder held every block", counters(240, 0, 0, 40), 0, {200, 240}},
        {"the encoder's queue was full", counters(240, 0, 0, 0), 30, {210, 240}},
        {"all at once", counters(100, 20, 5, 5), 10, {80, 120}},
        {"no tick yet", counters(0, 0, 0, 0), 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frames_kept(c.counters, RecordingCounts{c.counters.complete - c.refused, c.refused}), c.want);
    }
}

// A take starts once its first frame and sound came: what the stream lost before (a slow first
// grab) is not the take's, what it lost from the start on is.
TEST(FramesKept, OnlyTheFramesFromTheTakesStartToItsEndCount) {
    struct Case {
        const char* name;
        FramesKept at_start, at_end, want;
        bool noted;
    };
    const Case cases[] = {
        {"a 150 ms first grab before a 1 s take", {2, 6}, {32, 36}, {30, 30}, false},
        {"the same start-up counted over the whole stream", {0, 0}, {33, 37}, {33, 37}, true},
        {"a scaler at 100 ms a frame after the start", {2, 2}, {12, 32}, {10, 30}, true},
        {"a start-up loss and a loss in the take", {2, 6}, {26, 36}, {24, 30}, true},
        {"nothing after the start", {5, 5}, {5, 5}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FramesKept got = frames_kept_since(c.at_start, c.at_end);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(frames_kept_note(got).has_value(), c.noted);
    }
}

TEST(FramesKept, TheNoteSaysHowManyFramesTheTakeKeptInBothLanguages) {
    struct Case {
        FramesKept frames;
        bool noted;
    };
    const Case cases[] = {
        {{240, 240}, false}, {{216, 240}, false},  // 24 of 240: one in ten, a busy moment
        {{215, 240}, true},  {{82, 240}, true},   {{0, 30}, true}, {{0, 0}, false},
    };
    Language::activate(Language::English);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames.kept << " of " << c.frames.expected);
        EXPECT_EQ(frames_kept_note(c.frames).has_value(), c.noted);
    }
    EXPECT_EQ(frames_kept_note({82, 240}), "Recorded 82 of 240 frames: this computer could not keep up at this size.");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(frames_kept_note({82, 240}),
              "Кадрів записано: 82 з 240. Цей комп’ютер не встигав записувати екран такого розміру.");
    Language::activate(Language::English);
}

}  // namespace
