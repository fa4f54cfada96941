#include "gl_setup.hpp"

#include "orvo_platform/gpu_context.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <fmt/format.h>

#include <bit>

namespace orvo::platform {

namespace {

// Whether the window system made a GLX context current on this thread (and nothing released it
// since). GLX is asked only then: a process without a GLX window never loads the library.
thread_local bool glx_current = false;

}  // namespace

namespace detail {

void release_glx_context() {
    if (!glx_current) return;
    glx_current = false;
    if (!glx_library_loaded() || glXGetCurrentContext() == nullptr) return;
    if (Display* display = glXGetCurrentDisplay(); display != nullptr) glXMakeCurrent(display, None, nullptr);
}

std::expected<void, GpuError> take_gl_error(const char* what) {
    GLenum first = glGetError();
    if (first == GL_NO_ERROR) return {};
    // Drain the other flags so the next check starts clean.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return std::unexpected(GpuError{GpuErrorKind::Driver, fmt::format("{} (0x{:04X})", what, first)});
}

std::expected<std::string, GpuError> set_up_current_context() {
    int version = epoxy_gl_version();
    if (version < 45 || !epoxy_is_desktop_gl())
        return std::unexpected(GpuError{GpuErrorKind::VersionTooLow, fmt::format("context reports {}.{}", version / 10, version % 10)});
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if ((profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0)
        return std::unexpected(GpuError{GpuErrorKind::VersionTooLow, "not a core profile context"});

    GLint max_texture = 0, max_block = 0, max_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &max_block);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &max_units);
    if (max_texture < static_cast<GLint>(kDeviceLimits.max_texture_dimension_2d) || max_block < 16384 || max_units < 16)
        return std::unexpected(GpuError{GpuErrorKind::BelowFixedLimits,
                                        fmt::format("texture side {}, uniform block {}, texture units {}", max_texture,
                                                    max_block, max_units)});

    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    if (auto e = take_gl_error("context set-up"); !e) return std::unexpected(e.error());

    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return fmt::format("{} (OpenGL {})", renderer ? renderer : "unknown", text ? text : "unknown");
}

}  // namespace detail

void GpuContext::finish() const { glFinish(); }
void GpuContext::flush() const { glFlush(); }

std::expected<std::unique_ptr<GpuContext>, GpuError> GpuContext::create_shared() const {
    return std::unexpected(GpuError{GpuErrorKind::ContextCreate, "only a headless context makes shared contexts"});
}

void prepare_window_context(WindowApi api) {
    if (api == WindowApi::Egl) {
        detail::release_glx_context();
        return;
    }
    if (detail::egl_library_loaded() && eglGetCurrentContext() != EGL_NO_CONTEXT)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    glx_current = true;
}

std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = width > height ? width : height;
    if (side == 0 || width == 0 || height == 0) return 0;
    return static_cast<std::uint32_t>(std::bit_width(side));
}

namespace {

// A window context owned by the window system, which makes it current; this side can only
// check that it still is, by its EGL or GLX handle.
class AdoptedContext final : public GpuContext {
public:
    AdoptedContext(std::string adapter, EGLContext egl, GLXContext glx) : egl_(egl), glx_(glx) {
        adapter_ = std::move(adapter);
    }

    std::expected<void, GpuError> make_current() override {
        bool current = egl_ != EGL_NO_CONTEXT ? eglGetCurrentContext() == egl_
                                              : glx_current && glXGetCurrentContext() == glx_;
        if (!current) return std::unexpected(GpuError{GpuErrorKind::NoCurrentContext, "the adopted context"});
        return {};
    }

private:
    EGLContext egl_;
    GLXContext glx_;
};

}  // namespace

std::expected<std::unique_ptr<GpuContext>, GpuError> adopt_current_context(std::string adapter) {
    // epoxy answers 0 for the version when no context is current.
    if (epoxy_gl_version() == 0) return std::unexpected(GpuError{GpuErrorKind::NoCurrentContext, {}});
    auto set_up = detail::set_up_current_context();
    if (!set_up) return std::unexpected(set_up.error());
    EGLContext egl = detail::egl_library_loaded() ? eglGetCurrentContext() : EGL_NO_CONTEXT;
    GLXContext glx = egl == EGL_NO_CONTEXT && glx_current ? glXGetCurrentContext() : nullptr;
    if (egl == EGL_NO_CONTEXT && glx == nullptr)
        return std::unexpected(GpuError{GpuErrorKind::NoCurrentContext, "neither an EGL nor a GLX context"});
    return std::make_unique<AdoptedContext>(std::move(adapter), egl, glx);
}

}  // namespace orvo::platform
