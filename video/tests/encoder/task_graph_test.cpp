// Tasks with dependencies on the encoder's pool: each runs once, after every task it depends
// on, on the workers or on the thread that waits.

#include "encoder/task_graph.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace plenk::video::encode {
namespace {

TEST(TaskGraph, EveryTaskRunsOnceAfterItsDependencies) {
    constexpr std::size_t N = 400;
    DataPool pool(3);
    std::vector<std::atomic<int>> runs(N);
    std::atomic<int> early{0};  // tasks that found a dependency not yet run
    std::vector<TaskGraph::Id> ids;
    std::vector<std::vector<std::size_t>> deps(N);
    std::mt19937 rng(7);
    {
        TaskGraph graph(pool);
        for (std::size_t i = 0; i < N; ++i) {
            std::vector<TaskGraph::Id> d;
            for (int k = 0; k < 3 && i > 0; ++k) {
                const std::size_t j = rng() % i;
                deps[i].push_back(j);
                d.push_back(ids[j]);
            }
            ids.push_back(graph.add(
                [&, i] {
                    for (std::size_t j : deps[i]) {
                        if (runs[j].load() == 0) early.fetch_add(1);
                    }
                    runs[i].fetch_add(1);
                },
                d));
        }
        // A task and everything it depends on are done once a wait for it returns.
        graph.wait(std::span(ids).subspan(N / 2, 1));
        EXPECT_EQ(runs[N / 2].load(), 1);
        for (std::size_t j : deps[N / 2]) EXPECT_EQ(runs[j].load(), 1);
        graph.wait(ids);
        for (std::size_t i = 0; i < N; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
        // Finished tasks as dependencies: the new task starts at once.
        std::atomic<bool> late{false};
        const TaskGraph::Id last = graph.add([&] { late = true; }, ids);
        graph.wait(std::span(&last, 1));
        EXPECT_TRUE(late.load());
    }
    EXPECT_EQ(early.load(), 0);
}

TEST(TaskGraph, APoolWithoutWorkersRunsTheTasksInTheWait) {
    DataPool pool(0);
    TaskGraph graph(pool);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<TaskGraph::Id> ids;
    for (int i = 0; i < 6; ++i) {
        std::vector<TaskGraph::Id> d;
        if (i > 0) d.push_back(ids.back());  // a chain
        ids.push_back(graph.add(
            [&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
            },
            d));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    graph.wait(ids);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace plenk::video::encode
