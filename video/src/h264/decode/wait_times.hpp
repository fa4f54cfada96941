#pragma once
// Where the decoder's threads spend their time: running picture jobs, blocked on rows other
// jobs have not published yet, on the job queue's lock, or idle for want of a job. Each thread
// adds to the counters it was pointed at; a thread pointed at none counts nothing.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace plenk::video::h264::decode {

struct WaitTimes {
    std::atomic<std::uint64_t> job_ns{0};       // inside picture jobs, row waits included
    std::atomic<std::uint64_t> row_wait_ns{0};  // blocked until a row was published
    std::atomic<std::uint64_t> queue_ns{0};     // taking the queue's lock and a job from it
    std::atomic<std::uint64_t> idle_ns{0};      // waiting for a job while the queue was empty

    static void add(std::atomic<std::uint64_t>& to, std::uint64_t ns) { to.fetch_add(ns, std::memory_order_relaxed); }
};

inline std::uint64_t wait_clock_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The calling thread's counters, or null.
inline WaitTimes*& thread_wait_times() {
    thread_local WaitTimes* times = nullptr;
    return times;
}

// Points the calling thread at `times` for the guard's life, then back at what it was.
class CountWaitsIn {
public:
    explicit CountWaitsIn(WaitTimes& times) : previous_(thread_wait_times()) { thread_wait_times() = &times; }
    ~CountWaitsIn() { thread_wait_times() = previous_; }
    CountWaitsIn(const CountWaitsIn&) = delete;
    CountWaitsIn& operator=(const CountWaitsIn&) = delete;

private:
    WaitTimes* previous_;
};

}  // namespace plenk::video::h264::decode
