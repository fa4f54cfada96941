#pragma once
// Composed frames handed from the export thread to workers that push them into the output, so
// that frame N is converted and encoded while frame N+1 is composed. A fixed set of frame
// buffers bounds the frames in flight; frames reach the output in the order they were
// submitted. With a prepare step, a second worker runs it on each frame before the push (the
// conversion of frame N+1 while frame N is encoded). A failed step stops both workers; its
// error comes back from the next call.

#include "orvo_encode/error.hpp"
#include "orvo_render/stage_clock.hpp"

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
    // A step on the frame in buffer `slot` (0 .. buffers - 1); the slot stays the frame's until
    // its push returned, so anything the step made for it can be kept per slot.
    using Prepare = std::function<std::expected<void, Error>(std::size_t slot, std::span<const std::uint8_t> rgba)>;
    using SlotPush = std::function<std::expected<void, Error>(std::size_t slot, std::span<const std::uint8_t> rgba,
                                                              std::uint32_t amount)>;

    // buffers frame buffers of frame_bytes each, zero-filled; at least one.
    FramePipe(std::size_t frame_bytes, std::size_t buffers, Push push);
    // The same with prepare run on every frame, on a worker of its own, before its push.
    FramePipe(std::size_t frame_bytes, std::size_t buffers, Prepare prepare, SlotPush push);
    FramePipe(const FramePipe&) = delete;
    FramePipe& operator=(const FramePipe&) = delete;
    // Stops the workers after the steps they are in (queued frames are dropped) and joins them.
    ~FramePipe();

    // The buffer to draw the next frame into; waits while every buffer is in flight. The
    // workers' error once a step failed. Several buffers can be out at once (a frame read
    // back while the next one draws).
    std::expected<std::span<std::uint8_t>, Error> next_buffer();
    // Queues the first buffer given out by next_buffer and not yet submitted, lasting amount.
    void submit(std::uint32_t amount);
    // Waits until every submitted frame was pushed; the workers' error if a step failed.
    std::expected<void, Error> drain();

private:
    using Queue = std::deque<std::pair<std::size_t, std::uint32_t>>;  // buffers, with amounts
    void run_prepare();
    void run_push();
    // Takes the front of `from` while nothing failed and the pipe is not stopping; false to stop.
    // A wait for it counts in the stage `idle`, if given.
    bool take(std::unique_lock<std::mutex>& lock, Queue& from, std::pair<std::size_t, std::uint32_t>& item,
              std::optional<render::stage_clock::Stage> idle = std::nullopt);

    Prepare prepare_;
    SlotPush push_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;       // buffers to draw into
    Queue to_prepare_;                   // buffers for the prepare step
    Queue to_push_;                      // buffers to push
    std::deque<std::size_t> drawing_;    // given out by next_buffer, in that order
    std::size_t busy_ = 0;               // buffers inside a step
    bool stopping_ = false;
    std::optional<Error> failure_;
    std::thread preparer_;
    std::thread pusher_;
};

}  // namespace orvo::encode
