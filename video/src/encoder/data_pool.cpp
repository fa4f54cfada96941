#include "encoder/data_pool.hpp"

#include <algorithm>
#include <atomic>

namespace plenk::video::encode {

namespace {
thread_local DataPool* current_pool = nullptr;

// Sets the calling thread's current pool for one scope.
class CurrentPoolScope {
public:
    explicit CurrentPoolScope(DataPool* pool) : saved_(current_pool) { current_pool = pool; }
    ~CurrentPoolScope() { current_pool = saved_; }
    CurrentPoolScope(const CurrentPoolScope&) = delete;
    CurrentPoolScope& operator=(const CurrentPoolScope&) = delete;

private:
    DataPool* saved_;
};
}  // namespace

struct DataPool::Loop {
    std::size_t n = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    unsigned running = 0;  // entries taken from the queue and not yet finished (guarded by mutex_)
};

DataPool::DataPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

DataPool::~DataPool() {
    for (auto& t : threads_) t.request_stop();
    {
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    threads_.clear();  // joins
}

DataPool* DataPool::current() { return current_pool; }

void DataPool::run_indices(Loop& loop) {
    for (;;) {
        const std::size_t i = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= loop.n) return;
        (*loop.body)(i);
    }
}

void DataPool::run_front(std::unique_lock<std::mutex>& lock) {
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    if (entry.loop != nullptr) {
        Loop& loop = *entry.loop;
        ++loop.running;
        lock.unlock();
        run_indices(loop);
        lock.lock();
        --loop.running;
        retired_.notify_all();
        return;
    }
    lock.unlock();
    entry.job();
    entry.job = nullptr;  // whatever the job holds is let go before its end is announced
    lock.lock();
    progress_.notify_all();
}

void DataPool::work(std::stop_token stop) {
    current_pool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
        run_front(lock);
    }
}

void DataPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{nullptr, std::move(job)});
    }
    wake_.notify_one();
    progress_.notify_all();
}

void DataPool::help_until(const std::function<bool()>& done) {
    CurrentPoolScope scope(this);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done()) return;
        if (queue_.empty()) {
            progress_.wait(lock);
            continue;
        }
        run_front(lock);
    }
}

void DataPool::parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
    if (n == 0) return;
    CurrentPoolScope scope(this);
    Loop loop;
    loop.n = n;
    loop.body = &body;
    const std::size_t helpers = std::min<std::size_t>(n - 1, threads_.size());
    if (helpers > 0) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < helpers; ++i) queue_.push_back(Entry{&loop, {}});
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    run_indices(loop);
    if (helpers == 0) return;
    // Every index is taken. Entries still queued are withdrawn; entries already running finish
    // their last index without waiting for anything, so this wait always ends.
    std::unique_lock lock(mutex_);
    std::erase_if(queue_, [&loop](const Entry& e) { return e.loop == &loop; });
    retired_.wait(lock, [&loop] { return loop.running == 0; });
}

}  // namespace plenk::video::encode
