#include "read_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace orvo::encode {
namespace {

using Ok = std::expected<void, Error>;

// Slots that remember the frame filled into them, and check that no fill writes a slot the
// caller holds.
struct Ring {
    explicit Ring(std::size_t slots) : frames(slots) {}
    std::mutex mutex;
    std::vector<std::optional<std::size_t>> frames;
    std::set<std::size_t> held;
    std::vector<std::size_t> filled;  // frames in the order filled
    bool overwrote_held = false;

    Ok fill(std::size_t frame, std::size_t slot) {
        std::lock_guard lock(mutex);
        if (held.contains(slot)) overwrote_held = true;
        frames[slot] = frame;
        filled.push_back(frame);
        return {};
    }
    void hold(std::size_t slot) {
        std::lock_guard lock(mutex);
        held.insert(slot);
    }
    void release(std::size_t slot) {
        std::lock_guard lock(mutex);
        held.erase(slot);
    }
};

// Holds a fill until opened: the test waits until the worker is inside it, then opens it from
// another thread a little later, while the call under test (a stop or a clear) waits for it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, open = false;

    void pass() {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_inside() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    std::thread open_later() {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        });
    }
};

// Takes frame `frame`, which must come in a slot holding it; the slot is held until given back.
std::size_t take_filled(ReadAhead& ahead, Ring& ring, std::size_t frame) {
    auto slot = ahead.take(frame);
    EXPECT_TRUE(slot) << frame << ": " << slot.error().chain();
    if (!slot || !*slot) {
        ADD_FAILURE() << "frame " << frame << " came in no slot";
        return 0;
    }
    ring.hold(**slot);
    std::lock_guard lock(ring.mutex);
    EXPECT_EQ(ring.frames[**slot], frame);
    return **slot;
}

// As the export uses it (a slot held while the next frames are taken, so at least two slots):
// one slot shown while the others are read ahead, with frames held
// (taken once, shown for several draws) and steps of more than one frame.
TEST(ReadAheadTest, FramesComeInTheOrderAskedAndNeverOverwriteAHeldSlot) {
    struct Case {
        std::size_t slots;
        std::size_t step;
    };
    for (const Case c : {Case{2, 1}, Case{3, 1}, Case{3, 2}, Case{4, 3}}) {
        Ring ring(c.slots);
        std::vector<std::size_t> wanted;
        {
            ReadAhead ahead(c.slots, {}, [&](std::size_t f, std::size_t s) { return ring.fill(f, s); }, {});
            std::optional<std::size_t> shown;
            for (std::size_t frame = 0; frame < 60; frame += c.step) {
                if (frame % 7 != 3) {  // asked ahead; every seventh frame comes unasked
                    if (ahead.asked().empty()) ahead.ask(frame);
                } else {
                    ahead.clear();
                }
                auto slot = ahead.take(frame);
                ASSERT_TRUE(slot) << slot.error().chain();
                if (!*slot) {
                    EXPECT_EQ(frame % 7, 3u);
                    continue;
                }
                ring.hold(**slot);
                {
                    std::lock_guard lock(ring.mutex);
                    EXPECT_EQ(ring.frames[**slot], frame);
                }
                wanted.push_back(frame);
                if (shown) {
                    ring.release(*shown);
                    ahead.give_back(*shown);
                }
                shown = *slot;
                // As many ahead as the slots allow beside the one shown.
                std::size_t last = ahead.asked().empty() ? frame : ahead.asked().back();
                while (ahead.asked().size() + 1 < c.slots) ahead.ask(last += c.step);
            }
        }
        std::lock_guard lock(ring.mutex);
        EXPECT_FALSE(ring.overwrote_held) << c.slots << " slots";
        // Every frame but the unasked ones came read ahead.
        std::vector<std::size_t> asked;
        for (std::size_t frame = 0; frame < 60; frame += c.step)
            if (frame % 7 != 3) asked.push_back(frame);
        EXPECT_EQ(wanted, asked) << c.slots << " slots, step " << c.step;
    }
}

TEST(ReadAheadTest, AFrameThatIsNotTheOldestAskedForComesInNoSlot) {
    Ring ring(2);
    ReadAhead ahead(2, {}, [&](std::size_t f, std::size_t s) { return ring.fill(f, s); }, {});
    auto none = ahead.take(4);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ahead.ask(5);
    ahead.ask(6);
    auto wrong = ahead.take(6);
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(*wrong);
    EXPECT_EQ(ahead.asked(), (std::deque<std::size_t>{5, 6}));
    ahead.clear();
    EXPECT_TRUE(ahead.asked().empty());
    // Both slots are free again after the clear.
    ahead.ask(7);
    ahead.ask(8);
    const std::size_t a = take_filled(ahead, ring, 7);
    const std::size_t b = take_filled(ahead, ring, 8);
    EXPECT_NE(a, b);
}

// A fill that fails stops the filling; the frames before it still come, its own and those
// after it fail with its error, and a clear starts afresh.
TEST(ReadAheadTest, AFailedFillComesBackWithItsFrameAndAClearStartsAfresh) {
    Ring ring(3);
    std::atomic<bool> broken{true};
    ReadAhead ahead(
        3, {},
        [&](std::size_t f, std::size_t s) -> Ok {
            if (f == 2 && broken) return std::unexpected(Error(Fault::IntegralRange));
            return ring.fill(f, s);
        },
        {});
    for (std::size_t f = 0; f < 4; ++f) ahead.ask(f);
    const std::size_t first = take_filled(ahead, ring, 0);
    ahead.give_back(first);
    const std::size_t second = take_filled(ahead, ring, 1);
    ahead.give_back(second);
    const std::string text = Error(Fault::IntegralRange).chain();
    auto failed = ahead.take(2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), text);
    // Asked again unchanged, it fails the same way; nothing after it was filled.
    auto again = ahead.take(2);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().chain(), text);
    {
        std::lock_guard lock(ring.mutex);
        EXPECT_EQ(ring.filled, (std::vector<std::size_t>{0, 1}));
    }
    broken = false;
    ahead.clear();
    ahead.ask(2);
    ahead.ask(3);
    take_filled(ahead, ring, 2);
    take_filled(ahead, ring, 3);
}

TEST(ReadAheadTest, AFailedStartFailsEveryFrameEvenAfterAClear) {
    std::atomic<int> fills{0};
    ReadAhead ahead(
        2, [] { return Ok(std::unexpected(Error(Fault::IncompleteExport))); },
        [&](std::size_t, std::size_t) {
            ++fills;
            return Ok{};
        },
        {});
    const std::string text = Error(Fault::IncompleteExport).chain();
    for (int round = 0; round < 2; ++round) {
        ahead.ask(0);
        auto taken = ahead.take(0);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().chain(), text);
        ahead.clear();
    }
    EXPECT_EQ(fills, 0);
}

// Stopping (an export cancelled or failed elsewhere) waits for the fill in progress only:
// the frames asked for after it are never filled, and the worker's stop step runs on it.
TEST(ReadAheadTest, StoppingEndsAfterTheFillInProgress) {
    Gate gate;
    std::vector<std::size_t> filled;
    std::thread::id worker, stopped_on;
    auto ahead = std::make_unique<ReadAhead>(
        4,
        [&] {
            worker = std::this_thread::get_id();
            return Ok{};
        },
        [&](std::size_t f, std::size_t) {
            gate.pass();
            filled.push_back(f);
            return Ok{};
        },
        [&] { stopped_on = std::this_thread::get_id(); });
    for (std::size_t f = 0; f < 4; ++f) ahead->ask(f);
    gate.wait_inside();
    std::thread opener = gate.open_later();  // the fill goes on once the stop has begun
    ahead.reset();
    opener.join();
    EXPECT_EQ(filled, (std::vector<std::size_t>{0}));
    EXPECT_NE(worker, std::thread::id());
    EXPECT_EQ(stopped_on, worker);
    EXPECT_NE(stopped_on, std::this_thread::get_id());
}

// A clear while a frame is filled waits for that fill and drops its frame; the slot is free
// again.
TEST(ReadAheadTest, AClearDuringAFillDropsItsFrame) {
    Ring ring(1);
    Gate gate;
    ReadAhead ahead(
        1, {},
        [&](std::size_t f, std::size_t s) {
            gate.pass();
            return ring.fill(f, s);
        },
        {});
    ahead.ask(10);
    gate.wait_inside();
    std::thread opener = gate.open_later();
    ahead.clear();
    opener.join();
    EXPECT_TRUE(ahead.asked().empty());
    auto dropped = ahead.take(10);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(*dropped);
    {
        std::lock_guard lock(ring.mutex);
        EXPECT_EQ(ring.filled, (std::vector<std::size_t>{10}));  // filled, then dropped
    }
    // The one slot is free for the next frame.
    ahead.ask(11);
    take_filled(ahead, ring, 11);
}

}  // namespace
}  // namespace orvo::encode
