#include "frame_delivery.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvo::platform::FrameDelivery;
using orvo::platform::FrameStatus;
using orvo::platform::ScreenFrame;

ScreenFrame frame_at(std::int64_t ns, FrameStatus status) {
    ScreenFrame f;
    f.status = status;
    f.host_time_ns = ns;
    return f;
}

// The frames are handed over on a thread a look at the process's threads tells by its name.
TEST(FrameDelivery, HandsOverOnAThreadNamedForIt) {
    std::string name;
    orvo::platform::ScreenFrameHandler handler = [&](const ScreenFrame&) {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
    };
    FrameDelivery delivery(handler);
    delivery.start();
    delivery.push(frame_at(1, FrameStatus::complete), [] {});
    delivery.stop();
    EXPECT_EQ(name, "orvo-frames");
}

// Frames with and without work to finish reach the handler in the order they were pushed, each
// after its work, on a thread other than the pusher's; stopping hands over every frame still
// queued, even behind slow work, and no handler runs after it.
TEST(FrameDelivery, HandsOverInOrderAfterEachFramesWorkAndEverythingQueuedAtStop) {
    struct Seen {
        std::int64_t ns;
        bool finished;
        std::thread::id thread;
    };
    std::vector<Seen> seen;
    std::vector<char> finished(40, 0);  // each written before its push, or by its own work
    std::atomic<bool> stopped{false}, late_call{false};
    orvo::platform::ScreenFrameHandler handler = [&](const ScreenFrame& f) {
        if (stopped) late_call = true;
        seen.push_back({f.host_time_ns, finished[static_cast<std::size_t>(f.host_time_ns)] != 0, std::this_thread::get_id()});
    };
    FrameDelivery delivery(handler);
    delivery.start();
    for (std::int64_t i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            finished[static_cast<std::size_t>(i)] = 1;  // nothing to finish
            delivery.push(frame_at(i, FrameStatus::idle));
        } else {
            delivery.push(frame_at(i, FrameStatus::complete), [&finished, i] {
                // Slower than the pushes, so frames are still queued when the stop comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 == 0 ? 3 : 1));
                finished[static_cast<std::size_t>(i)] = 1;
            });
        }
    }
    delivery.stop();
    stopped = true;
    delivery.stop();  // a second stop is harmless
    ASSERT_EQ(seen.size(), 40u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].ns, static_cast<std::int64_t>(i));
        EXPECT_TRUE(seen[i].finished);
        EXPECT_NE(seen[i].thread, std::this_thread::get_id());
    }
    EXPECT_FALSE(late_call);
}

}  // namespace
