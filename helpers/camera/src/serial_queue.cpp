#include "serial_queue.hpp"

#include "orvo_platform/thread_name.hpp"

namespace orvo::camera_helper {

SerialQueue::SerialQueue(std::string thread_name) : name_(std::move(thread_name)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void SerialQueue::post_at(Clock::time_point when, Task task) {
    {
        std::lock_guard lock(mutex_);
        timed_.emplace(when, std::move(task));
    }
    wake_.notify_all();
}

void SerialQueue::post_latest(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (latest_waiting_) return;
        latest_waiting_ = true;
        tasks_.push_back([this, task = std::move(task)] {
            {
                std::lock_guard lock(mutex_);
                latest_waiting_ = false;
            }
            task();
        });
    }
    wake_.notify_all();
}

void SerialQueue::run() {
    orvo::platform::set_current_thread_name(name_);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        Task task;
        if (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
            task = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
        } else if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
        } else if (!timed_.empty()) {
            wake_.wait_until(lock, timed_.begin()->first);
            continue;
        } else {
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace orvo::camera_helper
