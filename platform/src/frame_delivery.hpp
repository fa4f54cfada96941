#pragma once
// The X11 stream's frames on their way to the handler, in tick order, on a
// thread of their own. A frame may come with work to finish first (the
// scaling of its picture), done on that thread, so that the next tick's grab
// runs while this frame's picture is still being scaled.

#include "orvo_platform/screen_stream.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvo::platform {

class FrameDelivery {
public:
    explicit FrameDelivery(ScreenFrameHandler& frames) : frames_(frames) {}
    ~FrameDelivery() { stop(); }
    FrameDelivery(const FrameDelivery&) = delete;
    FrameDelivery& operator=(const FrameDelivery&) = delete;

    void start();
    // Hands over every frame queued, then ends the thread; no handler runs after it returns.
    void stop();
    // The frame goes to the handler after those queued before it, once `finish` (when given)
    // has run on it.
    void push(ScreenFrame frame, std::function<void()> finish = {});

private:
    struct Item {
        ScreenFrame frame;
        std::function<void()> finish;
    };
    void run();

    ScreenFrameHandler& frames_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvo::platform
