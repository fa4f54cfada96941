#pragma once
// Shared<T>: an immutable value shared between copies (atomic reference
// count); copying never copies the T. An empty Shared reads as T{}.

#include <memory>
#include <utility>

namespace orvo::core {

template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}

    const T& get() const { return ptr_ ? *ptr_ : empty(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // True when both hold the very same T (or both hold none).
    bool shares_with(const Shared& other) const { return ptr_ == other.ptr_; }

    // Compares the values, so that a value that is not equal to itself (a NaN) stays unequal.
    friend bool operator==(const Shared& a, const Shared& b) { return a.get() == b.get(); }

private:
    static const T& empty() {
        static const T value{};
        return value;
    }
    std::shared_ptr<const T> ptr_;
};

}  // namespace orvo::core
