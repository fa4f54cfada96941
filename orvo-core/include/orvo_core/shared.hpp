#pragma once
// Shared<T>: an immutable value shared between copies (atomic reference
// count); copying never copies the T. An empty Shared reads as T{}.

#include <memory>
#include <string>
#include <utility>

namespace orvo::core {

// Whether two holders of the very same T are equal without looking at it: true
// for values whose equality is reflexive (texts); false by default, so that a
// value that is not equal to itself (one holding a NaN) stays unequal.
template <class T>
inline constexpr bool identity_means_equal = false;
template <>
inline constexpr bool identity_means_equal<std::string> = true;

template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : ptr_(std::make_shared<T>(std::move(value))) {}

    const T& get() const { return ptr_ ? *ptr_ : empty(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // True when both hold the very same T (or both hold none).
    bool shares_with(const Shared& other) const { return ptr_ == other.ptr_; }

    // The value for a change in place, after taking a private copy when
    // another holder shares it (so no holder ever sees its value change).
    // The caller must own this Shared alone while it changes the value.
    T& mutate() {
        if (!ptr_) {
            ptr_ = std::make_shared<T>();
        } else if (ptr_.use_count() > 1) {
            ptr_ = std::make_shared<T>(*ptr_);
        }
        return *ptr_;
    }

    friend bool operator==(const Shared& a, const Shared& b) {
        if constexpr (identity_means_equal<T>) {
            if (a.ptr_ == b.ptr_) return true;
        }
        return a.get() == b.get();
    }

private:
    static const T& empty() {
        static const T value{};
        return value;
    }
    std::shared_ptr<T> ptr_;  // never changed while shared (see mutate)
};

// A shared immutable text: Base64 image and animation data, wallpapers.
using SharedText = Shared<std::string>;

}  // namespace orvo::core
