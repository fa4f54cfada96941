#include "h264/decode/worker_pool.hpp"

#include "plenk_media/thread_name.hpp"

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
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::work(unsigned index) {
    media::set_current_thread_name(fmt::format("h264-{}", index));
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

}  // namespace plenk::video::h264::decode
