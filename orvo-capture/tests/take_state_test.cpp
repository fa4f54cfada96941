#include "orvo_capture/geometry.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_capture/session_control.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvo::capture::make_channel;
using orvo::capture::Notice;
using orvo::capture::SetOnce;
using orvo::capture::session::Control;
using orvo::capture::session::Phase;

TEST(ControlTest, InitialBlockCountsDownOnlyForAPositiveCountdown) {
    const auto before = std::chrono::steady_clock::now();
    auto counting = Control::create(3s);
    EXPECT_EQ(counting->clock.phase.kind, Phase::Countdown);
    EXPECT_GE(counting->clock.phase.deadline, before + 3s);
    EXPECT_LE(counting->clock.phase.deadline, std::chrono::steady_clock::now() + 3s);

    auto immediate = Control::create(0s);
    EXPECT_EQ(immediate->clock.phase.kind, Phase::Starting);
    for (const auto& c : {counting, immediate}) {
        EXPECT_FALSE(c->clock.take_start);
        EXPECT_EQ(c->clock.recorded, 0ns);
        EXPECT_FALSE(c->interrupt.load());
    }
}

TEST(ControlTest, TakeEventMovesOnlyStartingAndRecording) {
    struct Case {
        Phase::Kind before;
        bool ended;
        Phase::Kind after;
        bool sets_start;
    };
    const Case cases[] = {
        {Phase::Starting, false, Phase::Recording, true},
        {Phase::Recording, true, Phase::Stopping, false},
        {Phase::Starting, true, Phase::Starting, false},
        {Phase::Recording, false, Phase::Recording, false},
        {Phase::PauseRequested, true, Phase::PauseRequested, false},
        {Phase::PauseRequested, false, Phase::PauseRequested, false},
        {Phase::Stopping, true, Phase::Stopping, false},
        {Phase::Stopping, false, Phase::Stopping, false},
        {Phase::Paused, true, Phase::Paused, false},
        {Phase::Paused, false, Phase::Paused, false},
        {Phase::Countdown, true, Phase::Countdown, false},
        {Phase::Countdown, false, Phase::Countdown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << int(c.before) << " ended " << c.ended);
        auto control = Control::create(0s);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        control->clock.phase = Phase{c.before, c.before == Phase::Countdown ? deadline : Phase{}.deadline};
        // The observer is told of the first frame only, and not while the block is locked.
        int told = 0;
        control->on_recording = [&] {
            ++told;
            EXPECT_TRUE(control->mutex.try_lock());
            control->mutex.unlock();
        };
        const auto before = std::chrono::steady_clock::now();
        control->take_event(c.ended);
        EXPECT_EQ(control->clock.phase.kind, c.after);
        EXPECT_EQ(told, c.sets_start ? 1 : 0);
        if (c.before == Phase::Countdown) {
            EXPECT_EQ(control->clock.phase.deadline, deadline);
        }
        ASSERT_EQ(control->clock.take_start.has_value(), c.sets_start);
        if (c.sets_start) {
            EXPECT_GE(*control->clock.take_start, before);
        }
    }
}

TEST(SetOnceTest, SecondSetKeepsTheFirstValue) {
    SetOnce<std::int64_t> cell;
    EXPECT_FALSE(cell.get());
    EXPECT_TRUE(cell.set(-42));
    EXPECT_FALSE(cell.set(7));
    EXPECT_EQ(cell.get(), -42);
}

TEST(SetOnceTest, RacingWritersLeaveOneValueThatEveryReaderSees) {
    for (int round = 0; round < 50; ++round) {
        SetOnce<std::int64_t> cell;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 1; i <= 8; ++i)
            threads.emplace_back([&, i] {
                if (cell.set(i)) ++winners;
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(winners.load(), 1);
        ASSERT_TRUE(cell.get());
        EXPECT_FALSE(cell.set(100));
        EXPECT_GE(*cell.get(), 1);
        EXPECT_LE(*cell.get(), 8);
    }
}

TEST(GeometryTest, CellsAreSetOnceAndTheRectangleStartsAsGiven) {
    orvo::capture::pointer::Geometry g({10, 20, 1280, 720}, 5u, std::nullopt);
    EXPECT_EQ(g.capture_rect.value, (orvo::capture::pointer::Rect{10, 20, 1280, 720}));
    EXPECT_EQ(g.zoom_window, 5u);
    EXPECT_FALSE(g.zoom_second_window);
    EXPECT_FALSE(g.first_screen_time.get());
    EXPECT_FALSE(g.first_screen_host_time.get());
    EXPECT_TRUE(g.first_screen_time.set(1'000));
    EXPECT_FALSE(g.first_screen_time.set(2'000));
    EXPECT_EQ(g.first_screen_time.get(), 1'000);
    EXPECT_FALSE(g.first_screen_host_time.get());
    EXPECT_FALSE(g.picking.load());
}

std::string text_of(const Notice& n) {
    if (const auto* f = std::get_if<Notice::Failed>(&n.value)) return "failed:" + f->message;
    return "finished";
}

TEST(NoticeChannelTest, ManySendersDeliverEveryMessageInEachSendersOrder) {
    auto [sender, receiver] = make_channel<Notice>();
    std::vector<std::thread> threads;
    for (int s = 0; s < 4; ++s)
        threads.emplace_back([s, copy = sender] {
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(copy.send(Notice::failed(std::to_string(s * 1000 + i))));
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(sender.send(Notice::finished()));
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto n = receiver.try_receive()) {
        if (std::holds_alternative<Notice::Finished>(n->value)) {
            EXPECT_EQ(count, 400);
            continue;
        }
        const int v = std::stoi(std::get<Notice::Failed>(n->value).message);
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
        ++count;
    }
    EXPECT_EQ(count, 400);
    EXPECT_FALSE(receiver.disconnected());  // the first sender is still alive
}

TEST(NoticeChannelTest, SendAfterTheReceiverIsGoneIsDiscarded) {
    auto channel = make_channel<Notice>();
    auto sender = channel.first;
    ASSERT_TRUE(sender.send(Notice::failed("before")));
    { auto receiver = std::move(channel.second); }
    EXPECT_FALSE(sender.send(Notice::failed("after")));
    EXPECT_FALSE(sender.send(Notice::finished()));
}

TEST(NoticeChannelTest, ReceiveWaitsForASenderAndEndsWhenAllAreGone) {
    auto [sender, receiver] = make_channel<Notice>();
    EXPECT_FALSE(receiver.receive_for(1ms));
    std::thread late([s = sender] {
        std::this_thread::sleep_for(20ms);
        s.send(Notice::finished());
    });
    auto got = receiver.receive_for(10s);
    late.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(text_of(*got), "finished");
    { auto gone = std::move(sender); }
    EXPECT_TRUE(receiver.disconnected());
    // Every sender gone: the wait returns at once instead of running to its limit.
    EXPECT_FALSE(receiver.receive_for(std::chrono::hours(1)));
}

}  // namespace
