#include "frame_delivery.hpp"

#include "orvo_platform/thread_name.hpp"

namespace orvo::platform {

void FrameDelivery::start() {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void FrameDelivery::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FrameDelivery::push(ScreenFrame frame, std::function<void()> finish) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(frame), std::move(finish)});
    }
    wake_.notify_one();
}

void FrameDelivery::run() {
    set_current_thread_name("orvo-frames");
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and all handed over
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        if (item.finish) {
            item.finish();
            item.finish = nullptr;  // what it held (the source picture's block) goes back now
        }
        if (frames_) frames_(item.frame);
    }
}

}  // namespace orvo::platform
