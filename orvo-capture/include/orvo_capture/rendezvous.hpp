#pragma once
// A channel of capacity 0 from one sender to one receiver: a message passes
// only straight into a waiting receiver. `try_send` never blocks and fails
// while the receiver is busy; `send` waits until the receiver takes it.
// Dropping the sender closes the channel; dropping the receiver makes every
// send fail.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo::capture {

namespace detail {
template <class T>
struct RendezvousState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> slot;  // handed over, not yet taken
    int waiting = 0;        // receivers inside receive()
    bool closed = false;    // the sender is gone
    bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class RendezvousSender {
public:
    explicit RendezvousSender(std::shared_ptr<detail::RendezvousState<T>> state) : state_(std::move(state)) {}
    RendezvousSender(RendezvousSender&&) noexcept = default;
    RendezvousSender& operator=(RendezvousSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~RendezvousSender() { close(); }

    // Hands the message to a receiver that is waiting now; false (and the
    // message dropped) when none waits or the receiver is gone.
    bool try_send(T message) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone || state_->waiting == 0 || state_->slot) return false;
        state_->slot.emplace(std::move(message));
        state_->changed.notify_all();
        return true;
    }

    // Waits until the receiver has taken the message; false when it is gone.
    bool send(T message) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->receiver_gone || (state_->waiting > 0 && !state_->slot); });
        if (state_->receiver_gone) return false;
        state_->slot.emplace(std::move(message));
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->receiver_gone || !state_->slot; });
        return !state_->slot;
    }

    // Ends the channel: the receiver sees the end once it has nothing left.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            state_->changed.notify_all();
        }
        state_.reset();
    }

private:
    std::shared_ptr<detail::RendezvousState<T>> state_;
};

template <class T>
class RendezvousReceiver {
public:
    explicit RendezvousReceiver(std::shared_ptr<detail::RendezvousState<T>> state) : state_(std::move(state)) {}
    RendezvousReceiver(RendezvousReceiver&&) noexcept = default;
    RendezvousReceiver& operator=(RendezvousReceiver&&) = delete;
    ~RendezvousReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        state_->slot.reset();
        state_->changed.notify_all();
    }

    // Waits for the next message; none once the sender is gone.
    std::optional<T> receive() {
        std::unique_lock lock(state_->mutex);
        ++state_->waiting;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->slot.has_value() || state_->closed; });
        --state_->waiting;
        std::optional<T> message = std::exchange(state_->slot, std::nullopt);
        state_->changed.notify_all();
        return message;
    }

private:
    std::shared_ptr<detail::RendezvousState<T>> state_;
};

template <class T>
std::pair<RendezvousSender<T>, RendezvousReceiver<T>> make_rendezvous() {
    auto state = std::make_shared<detail::RendezvousState<T>>();
    return {RendezvousSender<T>(state), RendezvousReceiver<T>(state)};
}

}  // namespace orvo::capture
