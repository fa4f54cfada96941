// The times a screen stream's frames bear: its ticks woken on time, a little late, more than
// half a frame late once or all along, or several frames late, each taking its picture at
// once, as the stream's thread does.
#include "../src/tick_grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvo::platform::frame_point;
using orvo::platform::TickGrid;

constexpr std::int64_t kFrame = 33'333'333;  // ns at 30 frames a second
constexpr std::int64_t kWork = 2'000'000;    // how long a tick takes after its picture

struct Frame {
    std::int64_t tick, at, taken;
};

struct Ticked {
    std::vector<Frame> frames;
    std::size_t overtaken = 0;
};

// Ticks of a stream at 30 frames a second, each woken `late` ns after its deadline.
Ticked run_ticks(const TickGrid& grid, const std::vector<std::int64_t>& late) {
    Ticked r;
    std::optional<std::int64_t> last;
    std::int64_t index = 0;
    for (const std::int64_t l : late) {
        const std::int64_t taken = grid.at(index) + l;
        if (const auto point = frame_point(grid, index, taken, last)) {
            r.frames.push_back({index, grid.at(*point), taken});
            last = point;
        } else {
            ++r.overtaken;
        }
        index = grid.next_tick(index, taken + kWork);
    }
    return r;
}

TEST(TickGrid, FramesLieOnTheGridAFrameApartWithinHalfAFrameOfTheirPictures) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> late;  // each tick's lateness
        std::size_t frames, overtaken;
        std::vector<std::int64_t> ahead;  // grid points past its own tick, frame by frame (none given: not checked)
    };
    const std::int64_t half = kFrame / 2;
    const std::vector<Case> cases = {
        {"on time", std::vector<std::int64_t>(10, 0), 10, 0, {}},
        {"woken up to half a frame late", {0, 3'000'000, half, 9'000'000, half - 1, 0}, 6, 0, {}},
        // A tick run 0.6 frame late takes the next tick's time; that tick, on time, gives no
        // frame (two frames 13 ms apart would share a frame time at 30 frames a second).
        {"once over half a frame late", {0, 0, 20'000'000, 0, 0}, 4, 1, {0, 0, 1, 0}},
        {"once nearly a frame late", {0, 30'000'000, 1'000'000, 0}, 3, 1, {0, 1, 0}},
        {"late twice in a row", {0, 20'000'000, 25'000'000, 0, 0}, 4, 1, {0, 1, 1, 0}},
        // Woken 0.6 frame late every time: every tick gives its frame, on the point after its own.
        {"over half a frame late all along", std::vector<std::int64_t>(8, 20'000'000), 8, 0,
         std::vector<std::int64_t>(8, 1)},
        // 2.4 frames late: the deadlines passed are skipped, the frame bears the nearest point.
        {"several frames late", {0, 80'000'000, 0, 0}, 4, 0, {0, 2, 0, 0}},
        {"several frames and a half late", {0, 85'000'000, 0, 0}, 3, 1, {0, 3, 0}},
    };
    for (const std::int64_t begin : {std::int64_t{0}, std::int64_t{7'777'777'777'123}}) {
        const TickGrid grid{begin, 30};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " from " + std::to_string(begin));
            const Ticked r = run_ticks(grid, c.late);
            EXPECT_EQ(r.frames.size(), c.frames);
            EXPECT_EQ(r.overtaken, c.overtaken);
            for (std::size_t i = 0; i < r.frames.size(); ++i) {
                const Frame& f = r.frames[i];
                const std::int64_t point = grid.nearest(f.at);
                EXPECT_EQ(grid.at(point), f.at) << "frame " << i << " off the grid";
                EXPECT_GE(f.at, grid.at(f.tick)) << "frame " << i << " before its tick";
                EXPECT_LE(f.at - f.taken, half) << "frame " << i << " much younger than its picture";
                EXPECT_LE(f.taken - f.at, half) << "frame " << i << " much older than its picture";
                if (i < c.ahead.size()) {
                    EXPECT_EQ(point - f.tick, c.ahead[i]) << "frame " << i;
                }
                if (i > 0) {
                    // A player counting in frames at the rate puts each on a frame time of its own.
                    EXPECT_GE(f.at - r.frames[i - 1].at, kFrame) << "frames " << i - 1 << " and " << i;
                    EXPECT_GT(point, grid.nearest(r.frames[i - 1].at));
                }
            }
        }
    }
}

TEST(TickGrid, PointsAndTicksOfTheGrid) {
    const TickGrid grid{1'000, 30};
    EXPECT_EQ(grid.at(0), 1'000);
    EXPECT_EQ(grid.at(3), 1'000 + 100'000'000);
    EXPECT_EQ(grid.at(30), 1'000 + 1'000'000'000);
    // Nearest, of two equally near the earlier; none before point 0.
    EXPECT_EQ(grid.nearest(0), 0);
    EXPECT_EQ(grid.nearest(1'000 + kFrame / 2), 0);
    EXPECT_EQ(grid.nearest(1'000 + kFrame / 2 + 1), 1);
    EXPECT_EQ(grid.nearest(1'000 + 1'000'000'000 - 1), 30);
    // The next tick is still ahead of the end of the one before.
    EXPECT_EQ(grid.next_tick(0, 1'000 + 5'000'000), 1);
    EXPECT_EQ(grid.next_tick(0, 1'000 + 2 * kFrame + 1), 3);
    EXPECT_EQ(grid.next_tick(4, 1'000), 5);
    const TickGrid sixty{0, 60};
    EXPECT_EQ(sixty.at(1), 16'666'666);
    EXPECT_EQ(sixty.nearest(24'999'999), 1);
    EXPECT_EQ(sixty.nearest(25'000'000), 2);
}

}  // namespace
