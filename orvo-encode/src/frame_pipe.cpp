#include "frame_pipe.hpp"

#include "plenk_media/thread_name.hpp"

namespace orvo::encode {

FramePipe::FramePipe(std::size_t frame_bytes, std::size_t buffers, Push push) : push_(std::move(push)) {
    buffers_.resize(buffers < 1 ? 1 : buffers);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        buffers_[i].assign(frame_bytes, 0);
        free_.push_back(i);
    }
    worker_ = std::thread([this] { run(); });
}

FramePipe::~FramePipe() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::expected<std::span<std::uint8_t>, Error> FramePipe::next_buffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
    if (failure_) return std::unexpected(*failure_);
    drawing_ = free_.front();
    free_.pop_front();
    return std::span(buffers_[*drawing_]);
}

void FramePipe::submit(std::uint32_t amount) {
    {
        std::lock_guard lock(mutex_);
        if (!drawing_) return;
        queued_.emplace_back(*drawing_, amount);
        drawing_.reset();
    }
    changed_.notify_all();
}

std::expected<void, Error> FramePipe::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (queued_.empty() && !pushing_); });
    if (failure_) return std::unexpected(*failure_);
    return {};
}

void FramePipe::run() {
    plenk::media::set_current_thread_name("orvo-export-enc");
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        if (stopping_) return;
        const auto [buffer, amount] = queued_.front();
        queued_.pop_front();
        pushing_ = true;
        lock.unlock();
        auto ok = push_(buffers_[buffer], amount);
        lock.lock();
        pushing_ = false;
        free_.push_back(buffer);
        if (!ok) failure_ = std::move(ok.error());
        changed_.notify_all();
        if (failure_) return;
    }
}

}  // namespace orvo::encode
