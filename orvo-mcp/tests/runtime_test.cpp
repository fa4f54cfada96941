// The runtime: the pool's thread limit and queue, the first-come lock, and
// the mutex that breaks when a body throws.

#include "orvo_mcp/server/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>

namespace orvo::mcp {
namespace {

TEST(BlockingPool, StartsAThreadPerJobUpToTheLimitThenQueues) {
    auto pool = BlockingPool::start("orvo-test-pool", 3);
    ASSERT_TRUE(pool.has_value());
    std::latch running(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> fourth;
    for (int i = 0; i < 3; ++i) {
        (*pool)->submit([&running, released] {
            running.count_down();
            released.wait();
        });
    }
    running.wait();  // three jobs block three threads at once
    (*pool)->submit([&fourth] { fourth.set_value(); });
    EXPECT_EQ((*pool)->threads(), 3u);
    auto done = fourth.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    done.wait();  // the queued job runs once a thread is free
}

TEST(FifoLock, GrantsInTheOrderOfAskingWithoutHoldingAThreadPerWaiter) {
    auto pool = BlockingPool::start("orvo-test-pool", 2);
    ASSERT_TRUE(pool.has_value());
    FifoLock lock(**pool);
    std::mutex order_mutex;
    std::vector<int> order;
    std::promise<FifoLock::Held> first_held;
    lock.acquire([&](FifoLock::Held held) { first_held.set_value(std::move(held)); });
    FifoLock::Held keep = first_held.get_future().get();
    std::latch all(5);
    for (int i = 0; i < 5; ++i) {
        lock.acquire([&, i](FifoLock::Held) {
            std::lock_guard g(order_mutex);
            order.push_back(i);
            all.count_down();
        });
    }
    // Five waiters and a pool of two threads: nobody waits on a thread.
    EXPECT_LE((*pool)->threads(), 2u);
    keep = FifoLock::Held();  // releases
    all.wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Guarded, ABodyThatThrowsBreaksTheMutexForEveryLaterBody) {
    Guarded<int> value(1);
    EXPECT_EQ(value.with([](int& v) { return ++v; }), 2);
    EXPECT_THROW((void)value.with([](int&) -> int { throw std::runtime_error("body failed"); }), std::runtime_error);
    EXPECT_EQ(value.with([](int& v) { return v; }), std::unexpected(false));
}

}  // namespace
}  // namespace orvo::mcp
