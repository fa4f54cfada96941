#pragma once
// Errors of the GPU layer: a kind with its fixed text, and the driver's detail (an EGL or GL
// error code, a shader log) where one exists.

#include <string>
#include <string_view>

namespace orvo::platform {

enum class GpuErrorKind {
    LibraryLoad,        // the EGL or OpenGL library could not be loaded
    NoDisplay,          // no EGL display for the surfaceless platform
    DisplayInit,        // eglInitialize failed
    MissingExtension,   // the display lacks what a headless context needs
    BindApi,            // eglBindAPI(EGL_OPENGL_API) failed
    ContextCreate,      // eglCreateContext failed
    MakeCurrent,        // eglMakeCurrent failed
    NoCurrentContext,   // adopting a window context while none is current
    VersionTooLow,      // the context is below OpenGL 4.5
    BelowFixedLimits,   // the driver allows less than the fixed device limits
    TextureSize,        // a texture size of zero or above the fixed limit
    TextureLevels,      // a mip level count the size cannot hold
    TextureView,        // a view outside the texture's levels or of another size class
    DataLength,         // bytes that do not match the texture level or buffer
    ReadbackFormat,     // read-back from a texture whose bytes would be decoded
    BufferSize,         // a buffer of zero bytes or above the fixed limit
    ShaderCompile,      // a shader stage did not compile
    ProgramLink,        // a program did not link
    Framebuffer,        // a render target is not complete
    MissingInput,       // a draw without its program, target or a texture
    FenceWait,          // waiting for a fence failed
    Driver,             // glGetError reported an error
};

struct GpuError {
    GpuErrorKind kind = GpuErrorKind::Driver;
    std::string detail;  // driver text or code; may be empty

    // The fixed text of the kind.
    std::string_view text() const;
    // The fixed text followed by ": detail" when there is a detail.
    std::string message() const;

    bool operator==(const GpuError&) const = default;
};

std::string_view gpu_error_text(GpuErrorKind kind);

}  // namespace orvo::platform
