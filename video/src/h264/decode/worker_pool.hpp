#pragma once
// The decoder's worker pool: n named threads taking jobs strictly first in, first out from one
// queue, without work stealing (a job may wait on rows of the jobs queued before it).

#include "h264/decode/wait_times.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk::video::h264::decode {

class WorkerPool {
public:
    // Threads named "h264-0" .. "h264-{n-1}"; null when n < 2 or the threads cannot be made.
    static std::unique_ptr<WorkerPool> create(unsigned n);
    // Runs every job still queued, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    std::size_t size() const { return threads_.size(); }
    // What the workers' time went to, added up over all of them.
    const WaitTimes& times() const { return times_; }

private:
    WorkerPool() = default;
    void work(unsigned index);

    WaitTimes times_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace plenk::video::h264::decode
