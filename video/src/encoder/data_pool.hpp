#pragma once
// A small data-parallel pool: parallel_for spreads the indices of one loop over the pool's
// workers and the calling thread. A loop may be started from inside a task of the same pool
// (nested): the caller always works through the indices itself and waits only for indices that
// other threads have already taken, so nesting cannot deadlock.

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

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // The pool whose task the calling thread is running, or null outside every pool.
    static DataPool* current();

private:
    struct Loop;
    void work(std::stop_token stop);
    static void run_indices(Loop& loop);

    std::mutex mutex_;
    std::condition_variable_any wake_;   // new entries in queue_ or stop
    std::condition_variable retired_;    // an entry finished running
    std::deque<Loop*> queue_;            // one entry per helper a loop asks for
    std::vector<std::jthread> threads_;
};

}  // namespace plenk::video::encode
