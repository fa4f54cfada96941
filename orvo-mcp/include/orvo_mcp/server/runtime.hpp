#pragma once
// The server's runtime on plain threads: a pool for blocking work that starts
// a thread per job up to a limit and queues the rest, a first-come lock whose
// waiters hold no thread, and a mutex that is marked broken when an exception
// leaves a body holding it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orvo::mcp {

class BlockingPool {
public:
    static constexpr std::size_t kMaxThreads = 64;

    // Starts the first worker, so that a system that cannot make threads is
    // found at once.
    static std::expected<std::unique_ptr<BlockingPool>, std::system_error> start(std::string thread_name,
                                                                                 std::size_t max_threads =
                                                                                     kMaxThreads);
    ~BlockingPool();  // finishes the queued jobs, then joins the workers
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs the job on an idle worker, on a new one while there are fewer than
    // the limit, else after the jobs queued before it.
    void submit(std::function<void()> job);

    std::size_t threads() const;

private:
    BlockingPool(std::string thread_name, std::size_t max_threads);
    void add_worker();  // with mutex_ held; throws std::system_error
    void work();

    std::string name_;
    std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// A lock taken in the order of asking. A waiter is a continuation kept in a
// queue, not a blocked thread; it runs (on the pool) once the lock is its.
class FifoLock {
public:
    // Released when the last copy is dropped.
    class Held {
    public:
        Held() = default;
        explicit Held(std::shared_ptr<void> token) : token_(std::move(token)) {}

    private:
        std::shared_ptr<void> token_;
    };

    explicit FifoLock(BlockingPool& pool) : pool_(pool) {}

    // Runs then(held) on the pool as soon as the lock is free for it.
    void acquire(std::function<void(Held)> then);

private:
    void release();
    void grant(std::function<void(Held)> then);  // with the lock now owned by then

    BlockingPool& pool_;
    std::mutex mutex_;
    bool owned_ = false;
    std::deque<std::function<void(Held)>> waiters_;
};

// A mutex over a value that is marked broken when an exception leaves a body
// that holds it; a broken mutex refuses every later body.
template <class T>
class Guarded {
public:
    explicit Guarded(T value) : value_(std::move(value)) {}

    // The body's result, or false as the error when the mutex is broken.
    template <class F>
    auto with(F&& body) -> std::expected<std::invoke_result_t<F, T&>, bool>
        requires(!std::is_void_v<std::invoke_result_t<F, T&>>)
    {
        std::lock_guard lock(mutex_);
        if (broken_.load()) return std::unexpected(false);
        try {
            return body(value_);
        } catch (...) {
            broken_.store(true);
            throw;
        }
    }

    // Whether a body ended abnormally while holding the mutex; read without taking it.
    bool broken() const { return broken_.load(); }

    // Runs the body on the value under the mutex, broken or not: for releasing
    // what a value still holds when nothing else may use it any more.
    template <class F>
    void release_with(F&& body) {
        std::lock_guard lock(mutex_);
        body(value_);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
    T value_;
};

}  // namespace orvo::mcp
