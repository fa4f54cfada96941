#pragma once
// The OpenGL 4.5 core context the compositor renders with. Two kinds share this interface:
// a headless context of its own (EGL, surfaceless platform) for export and tests, and the
// editor's window context, adopted once the window system has made it current.
//
// Every context is set up the same way when it is made or adopted: clip control with the
// upper-left origin and a 0..1 depth range, so that gl_FragCoord, texture rows and read-back
// rows all count from the top; byte alignment 1 for pixel transfers.

#include "orvo_platform/gpu_error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvo::platform {

// The device limits the renderer works to, whatever larger values the driver reports.
struct DeviceLimits {
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint64_t max_buffer_size = 256ull << 20;
};

inline constexpr DeviceLimits kDeviceLimits{};

struct GlVersion {
    int major = 4;
    int minor = 5;
};

class GpuContext {
public:
    virtual ~GpuContext() = default;
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // Makes the context current on the calling thread (an adopted context: checks that the
    // window system has it current).
    virtual std::expected<void, GpuError> make_current() = 0;

    // "renderer (backend)": the driver's renderer name and the API version text.
    const std::string& adapter() const { return adapter_; }
    const DeviceLimits& limits() const { return kDeviceLimits; }

    // Waits until the GPU has finished every command issued so far.
    void finish() const;
    // Hands every command issued so far to the GPU without waiting for it.
    void flush() const;

    // A new context of the same kind and version sharing this one's textures, buffers,
    // programs and fences (framebuffers and vertex arrays are never shared), for a worker
    // thread that fills textures while this context draws. It is current nowhere; it is set
    // up like any context the first time it is made current, on the thread that uses it, and
    // is destroyed on that thread. Only the headless context offers it.
    virtual std::expected<std::unique_ptr<GpuContext>, GpuError> create_shared() const;

protected:
    GpuContext() = default;
    std::string adapter_;
};

// Creates an EGL context on the surfaceless platform (no window system, no X server) with the
// given core version, makes it current on the calling thread and sets it up.
std::expected<std::unique_ptr<GpuContext>, GpuError> create_headless_context(GlVersion version = {});

// Adopts the context that is current on the calling thread (the editor's window context) and
// sets it up. `adapter` is the text the editor names its GPU with. A GLX context is adopted
// after prepare_window_context(WindowApi::Glx) on the same thread.
std::expected<std::unique_ptr<GpuContext>, GpuError> adopt_current_context(std::string adapter);

// The window system interface a window context was made with.
enum class WindowApi { Egl, Glx };

// Called on a thread just before the window system makes a window context of `api` current
// there. The GL dispatch keeps one interface's context current per thread and refuses the
// other's (BadAccess from glXMakeCurrent while an EGL context is current, EGL_BAD_ACCESS the
// other way round), so a context of the other interface current on the thread is released
// first. The released context is made current again by its own make_current(), as after any
// switch to another context; a headless context's make_current() releases a GLX context the
// same way.
void prepare_window_context(WindowApi api);

// Mip levels of a full chain for a size: floor(log2(max(w, h))) + 1 (0 for an empty size).
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height);

}  // namespace orvo::platform
