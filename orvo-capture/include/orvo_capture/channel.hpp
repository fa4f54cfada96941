#pragma once
// Channels between threads. An unbounded queue from many senders to one receiver. Sending never blocks;
// a send that finds the receiver gone is dropped. The receiver sees the
// channel as disconnected once every sender is gone and the queue is empty.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo::capture {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->ready.notify_all();
    }

    // True when the message was queued, false when the receiver is gone.
    bool send(T message) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(message));
        state_->ready.notify_one();
        return true;
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // The oldest message, or none when the queue is empty.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        return pop();
    }

    // Waits up to `limit` for a message; none on time-out or when every sender is gone.
    std::optional<T> receive_for(std::chrono::nanoseconds limit) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, limit, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop();
    }

    // No message is queued and no sender is left.
    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

private:
    std::optional<T> pop() {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> message(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return message;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel of capacity one: offering while a message still waits drops the new one,
// so the offering thread never waits for the taker.
template <class T>
class OneSlot {
public:
    // False when a message still waits or the slot is closed: this one is dropped.
    bool offer(T message) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || waiting_) return false;
            waiting_.emplace(std::move(message));
        }
        ready_.notify_one();
        return true;
    }
    // Waits for the waiting message; none once the slot is closed and empty.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return waiting_.has_value() || closed_; });
        std::optional<T> message = std::move(waiting_);
        waiting_.reset();
        return message;
    }
    // Offers fail from now on; a waiting message is still taken.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> waiting_;
    bool closed_ = false;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    Sender<T> sender(state);
    return {std::move(sender), Receiver<T>(std::move(state))};
}

}  // namespace orvo::capture
