#pragma once
// One GL object name with the call that deletes it; moves, never copies. Deleting needs the
// owning context current.

#include <utility>

namespace orvo::platform {

class GlHandle {
public:
    using Deleter = void (*)(unsigned);

    GlHandle() = default;
    GlHandle(unsigned name, Deleter deleter) : name_(name), deleter_(deleter) {}
    GlHandle(GlHandle&& other) noexcept : name_(std::exchange(other.name_, 0)), deleter_(other.deleter_) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
            deleter_ = other.deleter_;
        }
        return *this;
    }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;
    ~GlHandle() { reset(); }

    unsigned get() const { return name_; }

private:
    void reset() {
        if (name_ != 0 && deleter_ != nullptr) deleter_(name_);
        name_ = 0;
    }
    unsigned name_ = 0;
    Deleter deleter_ = nullptr;
};

}  // namespace orvo::platform
