#pragma once
// Composed frames handed from the export thread to a worker that pushes them into the
// output, so that frame N is converted and encoded while frame N+1 is composed. A fixed set
// of frame buffers bounds the frames in flight; frames reach the output in the order they
// were submitted. A failed push stops the worker; its error comes back from the next call.

#include "orvo_encode/error.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace orvo::encode {

class FramePipe {
public:
    using Push = std::function<std::expected<void, Error>(std::span<const std::uint8_t> rgba, std::uint32_t amount)>;

    // buffers frame buffers of frame_bytes each, zero-filled; at least one.
    FramePipe(std::size_t frame_bytes, std::size_t buffers, Push push);
    FramePipe(const FramePipe&) = delete;
    FramePipe& operator=(const FramePipe&) = delete;
    // Stops the worker after the push it is in (queued frames are dropped) and joins it.
    ~FramePipe();

    // The buffer to draw the next frame into; waits while every buffer is in flight. The
    // worker's error once a push failed.
    std::expected<std::span<std::uint8_t>, Error> next_buffer();
    // Queues the buffer given by the last next_buffer, lasting amount.
    void submit(std::uint32_t amount);
    // Waits until every submitted frame was pushed; the worker's error if a push failed.
    std::expected<void, Error> drain();

private:
    void run();

    Push push_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;                              // buffers to draw into
    std::deque<std::pair<std::size_t, std::uint32_t>> queued_;  // buffers to push, with amounts
    std::optional<std::size_t> drawing_;                        // given out by next_buffer
    bool pushing_ = false;
    bool stopping_ = false;
    std::optional<Error> failure_;
    std::thread worker_;
};

}  // namespace orvo::encode
