#pragma once
// Checks and state every context gets once it is current; GL error reading.

#include "orvo_platform/gpu_error.hpp"
#include "orvo_platform/gpu_texture.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orvo::platform::detail {

// Checks version and limits of the current context, sets clip control and pixel alignment,
// and returns the adapter text.
std::expected<std::string, GpuError> set_up_current_context();

// Binds the target for drawing over its whole area: viewport, sRGB encoding as the target's
// format asks, every channel written.
void bind_render_target(const RenderTarget& target);

// Limits drawing to the rectangle (x, y, width, height) when one is given; the caller turns
// GL_SCISSOR_TEST off again after its draw.
void scissor_to(const std::optional<std::array<std::uint32_t, 4>>& rectangle);

// Opens libEGL and the desktop OpenGL library an EGL context takes its functions from, once per
// process; LibraryLoad with the loader's reasons when one of them cannot be opened. Every EGL
// call waits for this.
std::expected<void, GpuError> load_egl_libraries();

// Whether libEGL is in the process already (opened here or by the window system); EGL is asked
// about the current context only then, so a GLX window never needs the library.
bool egl_library_loaded();
// The same for the GLX library: a window system that failed to open it made no GLX context.
bool glx_library_loaded();

// Releases a GLX context current on the calling thread, before an EGL context is made current.
void release_glx_context();

// Drains glGetError; a Driver error naming the first code when there was one.
std::expected<void, GpuError> take_gl_error(const char* what);

}  // namespace orvo::platform::detail
