#include "frame_pipe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::encode {
namespace {

struct Pushed {
    std::uint8_t first;
    std::uint32_t amount;
    bool operator==(const Pushed&) const = default;
};

// Draws frames 0, 1, ... (every byte the frame's number) until the pipe hands back a failure,
// which must carry `chain`, as must the drain after it.
void expect_failure_comes_back(FramePipe& pipe, const std::string& chain) {
    std::optional<Error> failure;
    for (std::uint8_t k = 0; k < 50; ++k) {
        auto buffer = pipe.next_buffer();
        if (!buffer) {
            failure = buffer.error();
            break;
        }
        std::fill(buffer->begin(), buffer->end(), k);
        pipe.submit(1);
    }
    ASSERT_TRUE(failure) << "the failure never came back";
    EXPECT_EQ(failure->chain(), chain);
    const auto drained = pipe.drain();
    ASSERT_FALSE(drained);
    EXPECT_EQ(drained.error().chain(), chain);
}

TEST(FramePipeTest, FramesReachTheOutputInOrderWithTheirAmounts) {
    for (const std::size_t buffers : {1u, 2u, 3u}) {
        std::vector<Pushed> seen;
        FramePipe pipe(16, buffers, [&](std::span<const std::uint8_t> rgba, std::uint32_t amount) {
            EXPECT_EQ(rgba.size(), 16u);
            for (const std::uint8_t b : rgba) EXPECT_EQ(b, rgba[0]);
            seen.push_back({rgba[0], amount});
            return std::expected<void, Error>{};
        });
        std::vector<Pushed> sent;
        for (std::uint8_t k = 0; k < 40; ++k) {
            auto buffer = pipe.next_buffer();
            ASSERT_TRUE(buffer);
            std::fill(buffer->begin(), buffer->end(), k);
            pipe.submit(1000u + k);
            sent.push_back({k, 1000u + k});
        }
        ASSERT_TRUE(pipe.drain());
        EXPECT_EQ(seen, sent) << buffers << " buffers";
    }
}

// A frame filled in late (while the next one draws, as a read-back one frame behind does): two
// buffers out at once, each submitted after the next one was given out.
TEST(FramePipeTest, BuffersOutTogetherAreSubmittedInTheOrderGiven) {
    for (const std::size_t buffers : {2u, 3u, 5u}) {
        std::vector<Pushed> seen;
        FramePipe pipe(8, buffers, [&](std::span<const std::uint8_t> rgba, std::uint32_t amount) {
            for (const std::uint8_t b : rgba) EXPECT_EQ(b, rgba[0]);
            seen.push_back({rgba[0], amount});
            return std::expected<void, Error>{};
        });
        std::vector<Pushed> sent;
        std::optional<std::span<std::uint8_t>> late;
        for (std::uint8_t k = 0; k < 30; ++k) {
            auto buffer = pipe.next_buffer();
            ASSERT_TRUE(buffer);
            if (late) {
                std::fill(late->begin(), late->end(), static_cast<std::uint8_t>(k - 1));
                pipe.submit(500u + k - 1);
                sent.push_back({static_cast<std::uint8_t>(k - 1), 500u + k - 1});
            }
            late = *buffer;
        }
        std::fill(late->begin(), late->end(), std::uint8_t{29});
        pipe.submit(529);
        sent.push_back({29, 529});
        ASSERT_TRUE(pipe.drain());
        EXPECT_EQ(seen, sent) << buffers << " buffers";
    }
}

TEST(FramePipeTest, AFailedPushStopsTheWorkerAndComesBack) {
    std::vector<std::uint8_t> seen;
    FramePipe pipe(4, 2, [&](std::span<const std::uint8_t> rgba, std::uint32_t) -> std::expected<void, Error> {
        seen.push_back(rgba[0]);
        if (rgba[0] == 3) return std::unexpected(Error(Fault::IntegralRange));
        return {};
    });
    expect_failure_comes_back(pipe, "out of range integral type conversion attempted");
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

TEST(FramePipeTest, DrawingWaitsWhileEveryBufferIsInFlight) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    FramePipe pipe(4, 2, [&](std::span<const std::uint8_t>, std::uint32_t) {
        gate.wait();
        return std::expected<void, Error>{};
    });
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(pipe.next_buffer());
        pipe.submit(1);
    }
    std::atomic<bool> got{false};
    std::thread drawer([&] {
        auto buffer = pipe.next_buffer();
        EXPECT_TRUE(buffer);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got) << "a third buffer was handed out while two frames were in flight";
    release.set_value();
    drawer.join();
    EXPECT_TRUE(got);
    pipe.submit(1);
    EXPECT_TRUE(pipe.drain());
}

// The prepare step sees every frame in order before its push, and what it keeps per slot is
// still the frame's own when the push comes.
TEST(FramePipeTest, PreparedFramesReachTheOutputInOrderWithWhatWasMadeForThem) {
    for (const std::size_t buffers : {1u, 2u, 4u}) {
        std::vector<std::uint8_t> made(buffers, 0);
        std::vector<std::uint8_t> prepared;
        std::vector<Pushed> seen;
        FramePipe pipe(
            16, buffers,
            [&](std::size_t slot, std::span<const std::uint8_t> rgba) -> std::expected<void, Error> {
                EXPECT_LT(slot, buffers);
                prepared.push_back(rgba[0]);
                made[slot] = static_cast<std::uint8_t>(rgba[15] + 1);
                return {};
            },
            [&](std::size_t slot, std::span<const std::uint8_t> rgba, std::uint32_t amount) -> std::expected<void, Error> {
                EXPECT_EQ(made[slot], rgba[0] + 1) << "slot " << slot;
                seen.push_back({rgba[0], amount});
                return {};
            });
        std::vector<Pushed> sent;
        std::vector<std::uint8_t> drawn;
        for (std::uint8_t k = 0; k < 60; ++k) {
            auto buffer = pipe.next_buffer();
            ASSERT_TRUE(buffer);
            std::fill(buffer->begin(), buffer->end(), k);
            pipe.submit(500u + k);
            sent.push_back({k, 500u + k});
            drawn.push_back(k);
        }
        ASSERT_TRUE(pipe.drain());
        EXPECT_EQ(prepared, drawn) << buffers << " buffers";
        EXPECT_EQ(seen, sent) << buffers << " buffers";
    }
}

TEST(FramePipeTest, AFailedPrepareStopsBothWorkersAndComesBack) {
    std::vector<std::uint8_t> pushed;
    FramePipe pipe(
        4, 3,
        [&](std::size_t, std::span<const std::uint8_t> rgba) -> std::expected<void, Error> {
            if (rgba[0] == 5) return std::unexpected(Error(Fault::IntegralRange));
            return {};
        },
        [&](std::size_t, std::span<const std::uint8_t> rgba, std::uint32_t) -> std::expected<void, Error> {
            pushed.push_back(rgba[0]);
            return {};
        });
    expect_failure_comes_back(pipe, "out of range integral type conversion attempted");
    // The frames before the failed one may have been pushed; none after it.
    ASSERT_LE(pushed.size(), 5u);
    for (std::size_t i = 0; i < pushed.size(); ++i) EXPECT_EQ(pushed[i], i);
}

// While the stage clock measures, the push worker's wait for a frame counts as the encoder's
// idle time and the drawing side's wait for a free buffer as its own; while it does not,
// nothing counts.
TEST(FramePipeTest, WaitsCountInTheirStagesWhileMeasuring) {
    namespace sc = render::stage_clock;
    using namespace std::chrono_literals;
    const auto ms = [](const sc::Totals& t, sc::Stage s) { return t.seconds(s) * 1000; };
    for (const bool measuring : {true, false}) {
        sc::start(measuring, false);
        {
            FramePipe pipe(16, 1, [](std::span<const std::uint8_t>, std::uint32_t) {
                std::this_thread::sleep_for(40ms);
                return std::expected<void, Error>{};
            });
            std::this_thread::sleep_for(40ms);  // the worker has nothing to push
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(pipe.next_buffer());  // from the second on, after the push before
                pipe.submit(1);
            }
            ASSERT_TRUE(pipe.drain());
        }
        const sc::Totals totals = sc::totals();
        sc::start(false, false);
        if (measuring) {
            EXPECT_GE(ms(totals, sc::Stage::encode_idle), 30.0);
            EXPECT_GE(ms(totals, sc::Stage::buffer_wait), 60.0);
        } else {
            EXPECT_EQ(ms(totals, sc::Stage::encode_idle), 0.0);
            EXPECT_EQ(ms(totals, sc::Stage::buffer_wait), 0.0);
        }
    }
}

}  // namespace
}  // namespace orvo::encode
