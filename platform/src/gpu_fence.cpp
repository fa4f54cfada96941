#include "orvo_platform/gpu_fence.hpp"

#include "gl_setup.hpp"

#include <epoxy/gl.h>

namespace orvo::platform {
namespace {

GLsync as_sync(void* sync) { return static_cast<GLsync>(sync); }

// A second at a time, so a wait never asks the driver for an unbounded one.
constexpr GLuint64 kWaitStepNs = 1'000'000'000;

}  // namespace

std::expected<GpuFence, GpuError> GpuFence::insert() {
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (sync == nullptr) {
        if (auto e = detail::take_gl_error("fence"); !e) return std::unexpected(e.error());
        return std::unexpected(GpuError{GpuErrorKind::Driver, "fence"});
    }
    // Another context waits for it: this one's commands must reach the GPU without a wait here.
    glFlush();
    return GpuFence(sync);
}

void GpuFence::gpu_wait() const {
    if (sync_ != nullptr) glWaitSync(as_sync(sync_), 0, GL_TIMEOUT_IGNORED);
}

std::expected<void, GpuError> GpuFence::wait() const {
    if (sync_ == nullptr) return {};
    for (;;) {
        switch (glClientWaitSync(as_sync(sync_), 0, kWaitStepNs)) {
        case GL_ALREADY_SIGNALED:
        case GL_CONDITION_SATISFIED: return {};
        case GL_TIMEOUT_EXPIRED: continue;
        default: return std::unexpected(GpuError{GpuErrorKind::FenceWait, {}});
        }
    }
}

void GpuFence::reset() {
    if (sync_ != nullptr) glDeleteSync(as_sync(sync_));
    sync_ = nullptr;
}

}  // namespace orvo::platform
