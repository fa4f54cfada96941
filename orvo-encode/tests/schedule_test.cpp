#include "orvo_encode/schedule.hpp"

#include "plenk_media/movie.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace orvo::encode::schedule {
namespace {

using plenk::media::isobmff::demux::Edit;
using plenk::media::isobmff::demux::Sample;
using plenk::media::isobmff::demux::Track;

constexpr std::uint32_t kRate = 0x00010000;

struct Coded {
    std::int64_t dts;
    std::int64_t cto;
    std::uint32_t duration;
};

Track track(std::uint32_t timescale, std::initializer_list<Coded> samples, std::vector<Edit> edits = {}) {
    Track t;
    t.timescale = timescale;
    for (const Coded& c : samples) t.samples.emplace_back(0, c.dts, c.cto, 1, c.duration, 1, false);
    t.edits = std::move(edits);
    return t;
}

// Samples at 0, d, 2d, ... each lasting d, without composition offsets.
Track even(std::uint32_t timescale, std::uint32_t d, int count, std::vector<Edit> edits = {}) {
    Track t;
    t.timescale = timescale;
    for (int i = 0; i < count; ++i) t.samples.emplace_back(0, std::int64_t{i} * d, 0, 1, d, 1, i == 0);
    t.edits = std::move(edits);
    return t;
}

Tick units(std::int64_t v, std::int64_t rate) { return Tick::from_units(v, rate); }

std::string outcome(const std::expected<std::vector<Frame>, MovieError>& r) {
    if (!r) return r.error().message();
    std::string s;
    for (const Frame& f : r.value())
        s += std::to_string(f.sample) + ":" + std::to_string(f.pts) + "@" + std::to_string(f.time.value) + "+" +
             std::to_string(f.duration) + " ";
    return s;
}

std::string frames_text(std::initializer_list<Frame> list) {
    return outcome(std::vector<Frame>(list));
}

TEST(SchedulePlan, Cases) {
    struct Case {
        const char* name;
        Track track;
        Tick duration;
        std::uint32_t movie_timescale;
        std::string want;
    };
    const Case cases[] = {
        {"composition offset removed", track(30000, {{0, 1001, 1001}, {1001, 1001, 1001}}), units(2002, 30000), 600,
         frames_text({{0, 1001, Tick{0}, 1001}, {1, 2002, units(1001, 30000), 1001}})},
        {"B-frame order is sorted by presentation",
         track(90, {{0, 3, 3}, {3, 9, 3}, {6, 0, 3}, {9, 0, 3}}), units(12, 90), 600,
         frames_text({{0, 3, Tick{0}, 3}, {2, 6, units(3, 90), 3}, {3, 9, units(6, 90), 3}, {1, 12, units(9, 90), 3}})},
        {"planned length shorter than the samples cuts the last frame", even(30, 1, 3), units(3, 60), 600,
         frames_text({{0, 0, Tick{0}, 1}, {1, 1, units(1, 30), 1}})},
        {"source-rate rounding: halves go up", even(30, 1, 3), units(5, 60), 600,
         frames_text({{0, 0, Tick{0}, 1}, {1, 1, units(1, 30), 1}, {2, 2, units(2, 30), 1}})},
        {"duration rounds to zero units", even(30, 1, 3), units(1, 90), 600,
         "project duration exceeds source or is shorter than one media tick"},
        {"duration past the samples without edit", even(30, 1, 3), units(4, 30), 600,
         "project duration exceeds source or is shorter than one media tick"},
        {"edit 2 s past the last sample holds it", even(30, 1, 2, {{2 * 600 + 40, 0, kRate}}),
         units(2, 1) + units(2, 30), 600, frames_text({{0, 0, Tick{0}, 1}, {1, 1, units(1, 30), 61}})},
        {"edit starting inside the movie", even(30, 1, 4, {{40, 2, kRate}}), units(2, 30), 600,
         frames_text({{2, 2, Tick{0}, 1}, {3, 3, units(1, 30), 1}})},
        {"edit before the first sample", track(30, {{5, 0, 1}, {6, 0, 1}}, {{40, 3, kRate}}), units(2, 30), 600,
         "no video at timeline start"},
        {"empty first edit", even(30, 1, 3, {{20, -1, kRate}}), units(1, 30), 600,
         "multi-segment, dwell and leading empty video edits are unsupported"},
        {"two edits", even(30, 1, 3, {{20, 0, kRate}, {20, 1, kRate}}), units(1, 30), 600,
         "multi-segment, dwell and leading empty video edits are unsupported"},
        {"dwell edit", even(30, 1, 3, {{20, 0, 0}}), units(1, 30), 600,
         "multi-segment, dwell and leading empty video edits are unsupported"},
        {"edit needs a movie timescale", even(30, 1, 3, {{20, 0, kRate}}), units(1, 30), 0, "invalid movie timescale"},
        {"segment beyond 64 bits", even(30, 1, 3, {{~std::uint64_t{0}, 0, kRate}}), units(1, 30), 600,
         "out of range integral type conversion attempted"},
        {"equal presentation times inside the range", track(30, {{0, 0, 1}, {1, 0, 1}, {2, -1, 1}}), units(2, 30),
         600, "non-increasing video presentation timestamps"},
        {"zero timescale", even(0, 1, 3), units(1, 30), 600, "zero video timescale"},
        {"no samples", even(30, 1, 0), units(1, 30), 600, "empty video track"},
        {"start plus length overflows", track(1, {{INT64_MAX - 1, 0, 1}}), units(5, 1), 600, "duration overflow"},
        {"sample end overflows", track(1, {{INT64_MAX - 1, 0, 5}}), units(1, 1), 600, "video duration overflow"},
        {"edit end overflows", track(1, {{INT64_MAX - 10, 0, 5}}, {{20, INT64_MAX - 10, kRate}}), units(1, 1), 1,
         "edit duration overflow"},
        {"frame longer than 32 bits", track(1'000'000, {{0, 0, 1}, {std::int64_t{1} << 33, 0, 1}}),
         units((std::int64_t{1} << 33) + 1, 1'000'000), 600, "out of range integral type conversion attempted"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(plan(c.track, c.duration, c.movie_timescale)), c.want) << c.name;
}

TEST(SchedulePlan, DuplicateAtTheStartIsSkipped) {
    // Presentation times 0, 1, 1, 2 and an edit starting at 1: the first sample at 1 ends where
    // it starts, the other one is the first frame.
    const Track t = track(30, {{0, 0, 1}, {1, 0, 1}, {2, -1, 1}, {3, -1, 1}}, {{40, 1, kRate}});
    const auto frames = plan(t, units(2, 30), 600);
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].pts, 1);
    EXPECT_EQ((*frames)[0].time, Tick{0});
    EXPECT_EQ((*frames)[0].duration, 1u);
    EXPECT_EQ((*frames)[1].pts, 2);
    EXPECT_EQ((*frames)[1].sample, 3u);
}

TEST(SchedulePlan, InvariantsOnVariableRate) {
    // Uneven durations, a composition offset and a planned length that ends mid-frame.
    const Track t = track(1000, {{0, 40, 33}, {33, 40, 50}, {83, 40, 17}, {100, 40, 33}, {133, 40, 33}});
    const Tick duration = units(140, 1000);
    const auto frames = plan(t, duration, 1000).value();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames.front().time, Tick{0});
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        sum += frames[i].duration;
        if (i > 0) {
            EXPECT_LT(frames[i - 1].time, frames[i].time);
            EXPECT_EQ(frames[i - 1].pts + frames[i - 1].duration, frames[i].pts);
        }
    }
    EXPECT_EQ(sum, 140u);
    EXPECT_EQ(frames.back().duration, 7u);
}

TEST(ScheduleFrameAt, Lookup) {
    const auto frames = plan(even(30, 1, 4), units(4, 30), 600).value();
    struct Case {
        Tick t;
        std::size_t want;
    };
    const Case cases[] = {{Tick{-5}, 0}, {Tick{0}, 0}, {units(1, 30), 1}, {units(1, 30) - Tick{1}, 0},
                          {units(5, 60), 2}, {units(100, 1), 3}};
    for (const Case& c : cases) EXPECT_EQ(frame_at(frames, c.t), c.want) << c.t.value;
    EXPECT_EQ(frame_at({}, units(1, 1)), 0u);
}

struct Call {
    Tick t;
    std::uint32_t amount;
    bool operator==(const Call&) const = default;
};

std::vector<Call> present_all(const Frame& f, Tick next, Tick span_start, Tick span_end, Tick output_start,
                              Tick total, std::uint32_t timescale, std::uint8_t fps) {
    std::vector<Call> calls;
    auto r = f.present(next, span_start, span_end, output_start, total, timescale, fps,
                       [&](Tick t, std::uint32_t amount) -> std::expected<void, MovieError> {
                           calls.push_back({t, amount});
                           return {};
                       });
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return calls;
}

TEST(FramePresent, FixedRateCountsAndRemainder) {
    // One frame covering 1.05 s, exported at 30 frames per second.
    const Tick total = units(105, 100);
    const Frame f{0, 0, Tick{0}, 105};
    const auto calls = present_all(f, total, Tick{0}, total, Tick{0}, total, 0, 30);
    ASSERT_EQ(calls.size(), 32u);
    for (std::size_t k = 0; k < 31; ++k) {
        EXPECT_EQ(calls[k].amount, 1000u);
        EXPECT_EQ(calls[k].t, units(static_cast<std::int64_t>(k), 30));
    }
    EXPECT_EQ(calls[31], (Call{units(31, 30), 500}));
}

TEST(FramePresent, FixedRateInsideLaterSpan) {
    // A span of source 10..10.1 s placed at output 2 s; the frame shown from 10.05 s on.
    const Tick span_start = units(10, 1), span_end = units(101, 10), out = units(2, 1);
    const Frame f{7, 0, units(1005, 100), 3};
    const auto calls = present_all(f, units(20, 1), span_start, span_end, out, units(3, 1), 0, 20);
    // Output frames start every 50 ms: 2.05 s maps to source 10.05 s, 2.1 s is the span's end.
    EXPECT_EQ(calls, (std::vector<Call>{{units(1005, 100), 1000}}));
}

TEST(FramePresent, SourceRateAndSpanCuts) {
    const Frame f{0, 0, units(1, 30), 1};
    struct Case {
        const char* name;
        Tick next, span_start, span_end, output_start;
        std::vector<Call> want;
    };
    const Case cases[] = {
        {"whole frame", units(2, 30), Tick{0}, units(1, 1), Tick{0}, {{units(1, 30), 1000}}},
        {"cut by the span end", units(2, 30), Tick{0}, units(3, 60), Tick{0}, {{units(1, 30), 500}}},
        {"cut by the span start", units(2, 30), units(3, 60), units(1, 1), units(7, 1), {{units(3, 60), 500}}},
        {"both ends round to one unit", units(2, 30), units(1, 30), units(1, 30) + Tick{100}, Tick{0}, {}},
        {"outside the span", units(2, 30), units(1, 1), units(2, 1), Tick{0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(present_all(f, c.next, c.span_start, c.span_end, c.output_start, units(10, 1), 30000, 0), c.want)
            << c.name;
}

TEST(FramePresent, CallbackErrorStopsTheWalk) {
    const Frame f{0, 0, Tick{0}, 30};
    int calls = 0;
    auto r = f.present(units(1, 1), Tick{0}, units(1, 1), Tick{0}, units(1, 1), 0, 30,
                       [&](Tick, std::uint32_t) -> std::expected<void, MovieError> {
                           if (++calls == 3) return std::unexpected(MovieError::passed(MovieErrc::callback, "stop"));
                           return {};
                       });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "stop");
    EXPECT_EQ(calls, 3);
    // A source-rate amount beyond 32 bits.
    const Frame wide{0, 0, Tick{0}, 0};
    auto big = wide.present(units(1'000'000, 1), Tick{0}, units(1'000'000, 1), Tick{0}, units(1, 1), 1'000'000, 0,
                            [](Tick, std::uint32_t) -> std::expected<void, MovieError> { return {}; });
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "out of range integral type conversion attempted");
}

}  // namespace
}  // namespace orvo::encode::schedule

namespace orvo::encode::schedule {
namespace {

// The export's walk: kept spans in order, each from the frame on screen at its start.
struct Walk {
    std::uint64_t calls = 0;
    std::uint64_t amount = 0;
    bool inside = true;  // every source time lies in its frame and its span
};

Walk walk(const std::vector<Frame>& frames, Tick duration, const std::vector<std::pair<Tick, Tick>>& spans,
          std::uint32_t timescale, std::uint8_t fps) {
    Tick total;
    for (const auto& [a, b] : spans) total += b - a;
    Walk w;
    Tick output_start;
    for (const auto& [span_start, span_end] : spans) {
        for (std::size_t i = frame_at(frames, span_start); i < frames.size() && frames[i].time < span_end; ++i) {
            const Tick next = i + 1 < frames.size() ? frames[i + 1].time : duration;
            auto r = frames[i].present(next, span_start, span_end, output_start, total, timescale, fps,
                                       [&](Tick t, std::uint32_t amount) -> std::expected<void, MovieError> {
                                           ++w.calls;
                                           w.amount += amount;
                                           w.inside = w.inside && t >= frames[i].time && t < next &&
                                                      t >= span_start && t < span_end;
                                           return {};
                                       });
            EXPECT_TRUE(r.has_value());
        }
        output_start += span_end - span_start;
    }
    return w;
}

TEST(FramePresent, ExportWalkNeverAccumulatesRounding) {
    // A variable-rate track of 1000 frames lasting 33 or 34 ms, at timescale 1000.
    Track t;
    t.timescale = 1000;
    std::int64_t at = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t d = i % 3 == 0 ? 34 : 33;
        t.samples.emplace_back(0, at, 0, 1, d, 1, i % 30 == 0);
        at += d;
    }
    const Tick duration = Tick::from_units(at, 1000);
    const auto frames = plan(t, duration, 1000).value();
    const std::vector<std::pair<Tick, Tick>> spans = {
        {Tick::from_units(1, 7), Tick::from_units(5, 3)},
        {Tick::from_units(7, 3), Tick::from_units(2001, 100)},
        {Tick::from_units(25, 1), duration}};
    Tick total;
    for (const auto& [a, b] : spans) total += b - a;

    struct Case {
        std::uint8_t fps;
        std::uint32_t timescale;
    };
    for (const Case c : {Case{30, 0}, Case{24, 0}, Case{60, 0}, Case{0, 1000}, Case{0, 90000}}) {
        const Walk w = walk(frames, duration, spans, c.timescale, c.fps);
        EXPECT_TRUE(w.inside) << int{c.fps};
        if (c.fps > 0) {
            // Every output period of the edited duration once, the last one cut to what remains.
            const std::int64_t budget = total.to_rational_round(1, std::int64_t{c.fps} * 1000);
            EXPECT_EQ(w.amount, static_cast<std::uint64_t>(budget)) << int{c.fps};
            EXPECT_EQ(w.calls, static_cast<std::uint64_t>((budget + 999) / 1000)) << int{c.fps};
        } else {
            // The amounts add up to each span's rounded output length, spans rounded on the output line.
            std::int64_t want = 0;
            Tick out;
            for (const auto& [a, b] : spans) {
                want += (out + (b - a)).to_rational_round(1, c.timescale) - out.to_rational_round(1, c.timescale);
                out += b - a;
            }
            EXPECT_EQ(w.amount, static_cast<std::uint64_t>(want)) << c.timescale;
            EXPECT_EQ(want, total.to_rational_round(1, c.timescale));
        }
    }
}

}  // namespace
}  // namespace orvo::encode::schedule
