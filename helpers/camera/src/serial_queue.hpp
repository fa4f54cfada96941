#pragma once
// A thread that runs tasks one at a time in the order they were posted; timed tasks wait
// on a condition variable until their time on the monotonic clock.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvo::camera_helper {

class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
    using Task = std::function<void()>;

    explicit SerialQueue(std::string thread_name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task);
    // Runs the task at that time (or as soon after as the queue is free).
    void post_at(Clock::time_point when, Task task);
    // Posts the task unless an earlier one posted this way is still waiting: what comes
    // while the queue is busy is dropped, never queued.
    void post_latest(Task task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Clock::time_point, Task> timed_;
    bool latest_waiting_ = false;
    bool stop_ = false;
    std::string name_;
    std::thread thread_;
};

}  // namespace orvo::camera_helper
