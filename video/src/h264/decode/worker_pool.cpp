#include "h264/decode/worker_pool.hpp"

#include "orvo_platform/thread_name.hpp"

#include <fmt/format.h>

namespace plenk::video::h264::decode {

std::unique_ptr<WorkerPool> WorkerPool::create(unsigned n) {
    if (n < 2) return nullptr;
    std::unique_ptr<WorkerPool> pool(new WorkerPool());
    try {
        for (unsigned i = 0; i < n; ++i) pool->threads_.emplace_back([p = pool.get(), i] { p->work(i); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: end the ones made and decode on the caller's thread.
        return nullptr;
    }
    return pool;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    const std::uint64_t start = wait_clock_ns();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    if (WaitTimes* t = thread_wait_times()) WaitTimes::add(t->queue_ns, wait_clock_ns() - start);
}

void WorkerPool::work(unsigned index) {
    orvo::platform::set_current_thread_name(fmt::format("h264-{}", index));
    const CountWaitsIn count(times_);
    for (;;) {
        std::function<void()> job;
        const std::uint64_t start = wait_clock_ns();
        std::uint64_t idle = 0;
        {
            std::unique_lock lock(mutex_);
            if (!stopping_ && queue_.empty()) {
                const std::uint64_t idle_start = wait_clock_ns();
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                idle = wait_clock_ns() - idle_start;
            }
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        const std::uint64_t taken = wait_clock_ns();
        WaitTimes::add(times_.idle_ns, idle);
        WaitTimes::add(times_.queue_ns, taken - start - idle);
        job();
        WaitTimes::add(times_.job_ns, wait_clock_ns() - taken);
    }
}

}  // namespace plenk::video::h264::decode
