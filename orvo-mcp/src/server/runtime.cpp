#include "orvo_mcp/server/runtime.hpp"

#include "orvo_platform/thread_name.hpp"

namespace orvo::mcp {

BlockingPool::BlockingPool(std::string thread_name, std::size_t max_threads)
    : name_(std::move(thread_name)), max_threads_(max_threads) {}

std::expected<std::unique_ptr<BlockingPool>, std::system_error> BlockingPool::start(std::string thread_name,
                                                                                    std::size_t max_threads) {
    std::unique_ptr<BlockingPool> pool(new BlockingPool(std::move(thread_name), max_threads));
    try {
        std::lock_guard lock(pool->mutex_);
        pool->add_worker();
    } catch (const std::system_error& e) {
        return std::unexpected(e);
    }
    return pool;
}

BlockingPool::~BlockingPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void BlockingPool::add_worker() {
    workers_.emplace_back([this] { work(); });
    ++idle_;
}

void BlockingPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        if (idle_ < queue_.size() && workers_.size() < max_threads_) {
            try {
                add_worker();
            } catch (const std::system_error&) {
                // The job waits for one of the running workers.
            }
        }
    }
    wake_.notify_one();
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void BlockingPool::work() {
    orvo::platform::set_current_thread_name(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        ++idle_;
    }
}

void FifoLock::acquire(std::function<void(Held)> then) {
    {
        std::lock_guard lock(mutex_);
        if (owned_) {
            waiters_.push_back(std::move(then));
            return;
        }
        owned_ = true;
    }
    grant(std::move(then));
}

void FifoLock::grant(std::function<void(Held)> then) {
    // The token's deleter hands the lock on.
    Held held(std::shared_ptr<void>(nullptr, [this](void*) { release(); }));
    pool_.submit([then = std::move(then), held = std::move(held)]() mutable {
        then(std::move(held));
    });
}

void FifoLock::release() {
    std::function<void(Held)> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            owned_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    grant(std::move(next));
}

}  // namespace orvo::mcp
