#include "frame_pipe.hpp"

#include "orvo_render/stage_clock.hpp"
#include "orvo_platform/thread_name.hpp"

namespace orvo::encode {

FramePipe::FramePipe(std::size_t frame_bytes, std::size_t buffers, Push push)
    : FramePipe(frame_bytes, buffers, Prepare{},
                [push = std::move(push)](std::size_t, std::span<const std::uint8_t> rgba, std::uint32_t amount) {
                    return push(rgba, amount);
                }) {}

FramePipe::FramePipe(std::size_t frame_bytes, std::size_t buffers, Prepare prepare, SlotPush push)
    : prepare_(std::move(prepare)), push_(std::move(push)) {
    buffers_.resize(buffers < 1 ? 1 : buffers);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        buffers_[i].assign(frame_bytes, 0);
        free_.push_back(i);
    }
    if (prepare_) preparer_ = std::thread([this] { run_prepare(); });
    pusher_ = std::thread([this] { run_push(); });
}

FramePipe::~FramePipe() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (preparer_.joinable()) preparer_.join();
    pusher_.join();
}

std::expected<std::span<std::uint8_t>, Error> FramePipe::next_buffer() {
    std::unique_lock lock(mutex_);
    if (!failure_ && free_.empty()) {
        const render::stage_clock::StageTimer waiting(render::stage_clock::Stage::buffer_wait);
        changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
    }
    if (failure_) return std::unexpected(*failure_);
    const std::size_t buffer = free_.front();
    free_.pop_front();
    drawing_.push_back(buffer);
    return std::span(buffers_[buffer]);
}

void FramePipe::submit(std::uint32_t amount) {
    {
        std::lock_guard lock(mutex_);
        if (drawing_.empty()) return;
        (prepare_ ? to_prepare_ : to_push_).emplace_back(drawing_.front(), amount);
        drawing_.pop_front();
    }
    changed_.notify_all();
}

std::expected<void, Error> FramePipe::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (to_prepare_.empty() && to_push_.empty() && busy_ == 0); });
    if (failure_) return std::unexpected(*failure_);
    return {};
}

bool FramePipe::take(std::unique_lock<std::mutex>& lock, Queue& from, std::pair<std::size_t, std::uint32_t>& item,
                     std::optional<render::stage_clock::Stage> idle) {
    const auto ready = [&] { return stopping_ || failure_ || !from.empty(); };
    if (!ready()) {
        std::optional<render::stage_clock::StageTimer> waiting;
        if (idle) waiting.emplace(*idle);
        changed_.wait(lock, ready);
    }
    if (stopping_ || failure_) return false;
    item = from.front();
    from.pop_front();
    ++busy_;
    return true;
}

void FramePipe::run_prepare() {
    orvo::platform::set_current_thread_name("orvo-export-cvt");
    std::unique_lock lock(mutex_);
    std::pair<std::size_t, std::uint32_t> item;
    while (take(lock, to_prepare_, item)) {
        lock.unlock();
        auto ok = prepare_(item.first, buffers_[item.first]);
        lock.lock();
        --busy_;
        if (ok) to_push_.push_back(item);
        else failure_ = std::move(ok.error());
        changed_.notify_all();
    }
}

void FramePipe::run_push() {
    orvo::platform::set_current_thread_name("orvo-export-enc");
    std::unique_lock lock(mutex_);
    std::pair<std::size_t, std::uint32_t> item;
    while (take(lock, to_push_, item, render::stage_clock::Stage::encode_idle)) {
        lock.unlock();
        auto ok = push_(item.first, buffers_[item.first], item.second);
        lock.lock();
        --busy_;
        free_.push_back(item.first);
        if (!ok) failure_ = std::move(ok.error());
        changed_.notify_all();
    }
}

}  // namespace orvo::encode
