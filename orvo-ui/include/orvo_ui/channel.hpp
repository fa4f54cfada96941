#pragma once
// A channel from worker threads to the GUI thread: any number of senders, one
// receiver, unbounded, never blocking either side. A send fails once the
// receiver is gone; the receiver learns when every sender is gone.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo::ui {

template <class T> class Sender;
template <class T> class Receiver;

namespace detail {
template <class T> struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver = true;
};
}  // namespace detail

// What a look at the channel found.
enum class Poll : unsigned char { Value, Empty, Closed };

template <class T> class Sender {
public:
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { release(); }

    // False when the receiver no longer exists (the value is dropped).
    bool send(T value) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->senders;
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Takes the oldest waiting value into `out` without waiting; Closed once the
    // queue is empty and no sender is left.
    Poll try_receive(std::optional<T>& out) {
        std::lock_guard lock(state_->mutex);
        return take(out);
    }
    // The same, but Empty at once while a sender is inside its send: the caller never waits for a
    // worker, which may be a thread of low priority that lost its processor there.
    Poll try_receive_unless_busy(std::optional<T>& out) {
        std::unique_lock lock(state_->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return Poll::Empty;
        return take(out);
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    // With the lock held.
    Poll take(std::optional<T>& out) {
        if (!state_->queue.empty()) {
            out.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
            return Poll::Value;
        }
        return state_->senders == 0 ? Poll::Closed : Poll::Empty;
    }
    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvo::ui
