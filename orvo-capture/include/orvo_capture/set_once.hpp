#pragma once
// A value written at most once and read from any thread without a lock.
// Readers that find it unset treat the value as missing.

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace orvo::capture {

template <class T>
    requires std::is_trivially_copyable_v<T>
class SetOnce {
public:
    // Stores the value when the cell is still empty; true when this call stored it.
    bool set(T value) {
        std::uint8_t expected = kEmpty;
        if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) return false;
        value_ = value;
        state_.store(kSet, std::memory_order_release);
        return true;
    }

    // The stored value; none while unset (or while the one writer is storing it).
    std::optional<T> get() const {
        if (state_.load(std::memory_order_acquire) != kSet) return std::nullopt;
        return value_;
    }

private:
    static constexpr std::uint8_t kEmpty = 0, kWriting = 1, kSet = 2;
    std::atomic<std::uint8_t> state_{kEmpty};
    T value_{};
};

}  // namespace orvo::capture
