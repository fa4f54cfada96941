#pragma once
// A small data-parallel pool: parallel_for spreads the indices of one loop over the pool's
// workers and the calling thread. A loop may be started from inside a task of the same pool
// (nested): the caller always works through the indices itself and waits only for indices that
// other threads have already taken, so nesting cannot deadlock. Single jobs may also be handed
// to the pool without waiting for them; a thread that later waits for their effects runs queued
// work itself meanwhile (help_until).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plenk::video::encode {

class DataPool {
public:
    // A pool with `workers` threads besides the callers of parallel_for (0 is allowed).
    explicit DataPool(unsigned workers);
    ~DataPool();
    DataPool(const DataPool&) = delete;
    DataPool& operator=(const DataPool&) = delete;

    // Calls body(i) once for every i in [0, n) and returns when all calls have returned.
    // Calls run concurrently; body must not throw.
    void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);

    // Queues one call of job, run by a worker or by a thread inside help_until; job must not
    // throw. Safe to call from any thread, also from inside a job.
    void submit(std::function<void()> job);

    // Runs queued work on the calling thread until done() is true, sleeping while the queue
    // is empty. done() is evaluated with the pool's lock held, after every job that finishes,
    // so it must not call into the pool.
    void help_until(const std::function<bool()>& done);

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // The pool whose task the calling thread is running, or null outside every pool.
    static DataPool* current();

private:
    struct Loop;
    // A helper entry of a loop, or a submitted job.
    struct Entry {
        Loop* loop = nullptr;
        std::function<void()> job;
    };
    void work(std::stop_token stop);
    static void run_indices(Loop& loop);
    // Runs the entry at the queue's front; lock is held on entry and on return.
    void run_front(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable_any wake_;   // new entries in queue_ or stop
    std::condition_variable retired_;    // a loop entry finished running
    std::condition_variable progress_;   // a job finished or a new entry was queued
    std::deque<Entry> queue_;            // one entry per helper a loop asks for, and the jobs
    std::vector<std::jthread> threads_;
};

}  // namespace plenk::video::encode
