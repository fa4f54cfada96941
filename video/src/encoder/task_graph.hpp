#pragma once
// Tasks with dependencies on a DataPool: a task is handed to the pool once every task it
// depends on has finished, so work of several pictures can run side by side without a barrier
// between them. Tasks are added by one owner thread; they run on the pool's workers and on the
// owner while it waits.

#include "encoder/data_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace plenk::video::encode {

class TaskGraph {
public:
    using Id = std::uint64_t;

    explicit TaskGraph(DataPool& pool) : pool_(pool) {}
    TaskGraph(const TaskGraph&) = delete;
    TaskGraph& operator=(const TaskGraph&) = delete;
    // Waits for every task added.
    ~TaskGraph();

    // Adds a task that runs body once every task of deps has finished; body must not throw.
    // Ids in deps come from earlier calls (finished ones are allowed).
    Id add(std::function<void()> body, std::span<const Id> deps);
    // Returns once every task of ids has finished, running queued pool work meanwhile.
    void wait(std::span<const Id> ids);

private:
    struct Node {
        std::function<void()> body;
        std::size_t waiting = 0;       // unfinished dependencies
        std::vector<Id> dependents;
    };
    void start(Id id);
    void run(Id id);
    bool finished(Id id) const;  // mutex_ held

    DataPool& pool_;
    mutable std::mutex mutex_;
    std::unordered_map<Id, Node> nodes_;  // unfinished tasks only
    Id next_ = 0;
};

}  // namespace plenk::video::encode
