#include "read_ahead.hpp"

#include "orvo_render/stage_clock.hpp"
#include "orvo_platform/thread_name.hpp"

namespace orvo::encode {

ReadAhead::ReadAhead(std::size_t slots, Start start, Fill fill, Stop stop)
    : start_(std::move(start)), fill_(std::move(fill)), stop_(std::move(stop)) {
    for (std::size_t i = 0; i < (slots < 1 ? 1 : slots); ++i) free_.push_back(i);
    worker_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ReadAhead::ask(std::size_t frame) {
    {
        std::lock_guard lock(mutex_);
        asked_.push_back(Asked{frame, std::nullopt, false});
    }
    changed_.notify_all();
}

std::deque<std::size_t> ReadAhead::asked() const {
    std::lock_guard lock(mutex_);
    std::deque<std::size_t> frames;
    for (const Asked& a : asked_) frames.push_back(a.frame);
    return frames;
}

std::expected<std::optional<std::size_t>, Error> ReadAhead::take(std::size_t frame) {
    std::unique_lock lock(mutex_);
    if (asked_.empty() || asked_.front().frame != frame) return std::nullopt;
    // After a failure nothing more is filled: a frame not filled by then never will be.
    const auto done = [&] { return asked_.front().filled || (failure_ && !filling_); };
    if (!done()) {
        const render::stage_clock::StageTimer waiting(render::stage_clock::Stage::decode_wait);
        changed_.wait(lock, done);
    }
    if (!asked_.front().filled) return std::unexpected(*failure_);
    const std::optional<std::size_t> slot = asked_.front().slot;
    asked_.pop_front();
    return slot;
}

void ReadAhead::give_back(std::size_t slot) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(slot);
    }
    changed_.notify_all();
}

void ReadAhead::clear() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ && !filling_; });
    for (const Asked& a : asked_)
        if (a.filled) free_.push_back(*a.slot);
    asked_.clear();
    if (!start_failed_) failure_.reset();
    changed_.notify_all();
}

void ReadAhead::run() {
    orvo::platform::set_current_thread_name("orvo-decode");
    auto started = start_ ? start_() : std::expected<void, Error>{};
    std::unique_lock lock(mutex_);
    started_ = true;
    if (!started) {
        failure_ = std::move(started.error());
        start_failed_ = true;
    }
    changed_.notify_all();
    for (;;) {
        Asked* next = nullptr;
        const auto ready = [&] {
            if (stopping_) return true;
            next = nullptr;
            if (failure_ || free_.empty()) return false;
            for (Asked& a : asked_)
                if (!a.slot) {
                    next = &a;
                    break;
                }
            return next != nullptr;
        };
        changed_.wait(lock, ready);
        if (stopping_) break;
        const std::size_t slot = free_.front();
        free_.pop_front();
        next->slot = slot;
        const std::size_t frame = next->frame;
        filling_ = true;
        lock.unlock();
        auto ok = fill_(frame, slot);
        lock.lock();
        filling_ = false;
        // A clear while the fill ran dropped its frame; the deque keeps the others in place.
        Asked* asked = nullptr;
        for (Asked& a : asked_)
            if (a.slot == slot && !a.filled) asked = &a;
        if (ok && asked) {
            asked->filled = true;
        } else {
            free_.push_back(slot);
            if (!ok && asked) failure_ = std::move(ok.error());
        }
        changed_.notify_all();
    }
    lock.unlock();
    if (stop_) stop_();
}

}  // namespace orvo::encode
