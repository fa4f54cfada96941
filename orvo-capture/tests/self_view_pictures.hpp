#pragma once
// For test programs: the next picture of a self-view feed, polled as the editor does.

#include "orvo_capture/self_view.hpp"

#include <chrono>
#include <optional>
#include <thread>

namespace orvo::capture::self_view_testing {

// The next picture of the feed within the time.
inline std::optional<self_view::PreviewFrame> next_picture(self_view::PreviewFeed& feed, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        feed.poll(std::nullopt);
        if (auto frame = feed.take()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return std::nullopt;
}

}  // namespace orvo::capture::self_view_testing
