#pragma once
// A bounded single-producer, single-consumer queue of owned objects that
// neither side ever waits on, locks or allocates in: one side offers, the
// other takes, each with a plain atomic index. Whatever is still queued when
// the ring is destroyed is released then.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace orvo::ui::sound {

template <class T, std::size_t Capacity>
class Ring {
public:
    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        while (take()) {
        }
    }

    // False (and the item stays with the caller) when the ring is full.
    bool offer(std::unique_ptr<T>& item) {
        const auto tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = item.release();
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The oldest item, or none when the ring is empty.
    std::unique_ptr<T> take() {
        const auto head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        std::unique_ptr<T> item(slots_[head % Capacity]);
        head_.store(head + 1, std::memory_order_release);
        return item;
    }

    std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }

private:
    std::array<T*, Capacity> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

}  // namespace orvo::ui::sound
