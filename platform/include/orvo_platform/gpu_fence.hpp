#pragma once
// A fence in a context's command stream, for handing a texture between contexts that share
// it: the context that wrote (or last read) the texture inserts a fence, the other waits for it
// before it reads (or writes) the texture. Any context of the share group may wait for it or
// delete it; every call needs one of them current.

#include "orvo_platform/gpu_error.hpp"

#include <expected>
#include <utility>

namespace orvo::platform {

class GpuFence {
public:
    // No fence: every wait returns at once.
    GpuFence() = default;
    // A fence after every command issued so far in the current context, handed to the GPU.
    static std::expected<GpuFence, GpuError> insert();

    GpuFence(GpuFence&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}
    GpuFence& operator=(GpuFence&& other) noexcept {
        if (this != &other) {
            reset();
            sync_ = std::exchange(other.sync_, nullptr);
        }
        return *this;
    }
    GpuFence(const GpuFence&) = delete;
    GpuFence& operator=(const GpuFence&) = delete;
    ~GpuFence() { reset(); }

    // The current context's later commands run after the fence, without a wait on this thread.
    void gpu_wait() const;
    // Waits on the calling thread until the commands before the fence are done.
    std::expected<void, GpuError> wait() const;
    bool empty() const { return sync_ == nullptr; }

private:
    explicit GpuFence(void* sync) : sync_(sync) {}
    void reset();
    void* sync_ = nullptr;  // a GLsync
};

}  // namespace orvo::platform
