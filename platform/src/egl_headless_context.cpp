// The headless context: EGL on Mesa's surfaceless platform, no config and no surface.

#include "gl_setup.hpp"
#include "orvo_platform/gpu_context.hpp"

#include <epoxy/egl.h>
#include <fmt/format.h>

#include <cstring>

namespace orvo::platform {

namespace {

bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    std::size_t n = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += n) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[n] == '\0' || at[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

GpuError egl_failure(GpuErrorKind kind) { return GpuError{kind, fmt::format("EGL error 0x{:04X}", eglGetError())}; }

std::expected<EGLContext, GpuError> make_context(EGLDisplay display, GlVersion version, EGLContext share) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 version.major,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 version.minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
    if (context == EGL_NO_CONTEXT) {
        GpuError error = egl_failure(GpuErrorKind::ContextCreate);
        error.detail += fmt::format(", OpenGL {}.{} core requested", version.major, version.minor);
        return std::unexpected(std::move(error));
    }
    return context;
}

class HeadlessContext final : public GpuContext {
public:
    HeadlessContext(EGLDisplay display, EGLContext context, GlVersion version)
        : display_(display), context_(context), version_(version) {}
    ~HeadlessContext() override {
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }

    std::expected<void, GpuError> make_current() override {
        detail::release_glx_context();
        // The client API is bound per thread; a worker's thread starts with OpenGL ES.
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return std::unexpected(egl_failure(GpuErrorKind::BindApi));
        if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE)
            return std::unexpected(egl_failure(GpuErrorKind::MakeCurrent));
        if (set_up_) return {};
        auto adapter = detail::set_up_current_context();
        if (!adapter) return std::unexpected(adapter.error());
        adapter_ = std::move(*adapter);
        set_up_ = true;
        return {};
    }

    std::expected<std::unique_ptr<GpuContext>, GpuError> create_shared() const override {
        auto context = make_context(display_, version_, context_);
        if (!context) return std::unexpected(context.error());
        return std::make_unique<HeadlessContext>(display_, *context, version_);
    }

private:
    EGLDisplay display_;
    EGLContext context_;
    GlVersion version_;
    bool set_up_ = false;
};

}  // namespace

std::expected<std::unique_ptr<GpuContext>, GpuError> create_headless_context(GlVersion version) {
    if (auto libraries = detail::load_egl_libraries(); !libraries) return std::unexpected(libraries.error());
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_MESA_platform_surfaceless") || !has_extension(client, "EGL_EXT_platform_base"))
        return std::unexpected(GpuError{GpuErrorKind::NoDisplay, "EGL_MESA_platform_surfaceless is not offered"});

    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return std::unexpected(egl_failure(GpuErrorKind::NoDisplay));
    // The surfaceless display is initialised once and stays so for the life of the process:
    // EGL does not count initialisations (one eglTerminate would end it under every other
    // context), and terminating unloads the driver, which a later export would load and set up
    // again. Initialising an initialised display only reports its version.
    EGLint major = 0, minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return std::unexpected(egl_failure(GpuErrorKind::DisplayInit));

    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_KHR_create_context", "EGL_KHR_no_config_context", "EGL_KHR_surfaceless_context"})
        if (!has_extension(extensions, needed)) return std::unexpected(GpuError{GpuErrorKind::MissingExtension, needed});

    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return std::unexpected(egl_failure(GpuErrorKind::BindApi));

    auto context = make_context(display, version, EGL_NO_CONTEXT);
    if (!context) return std::unexpected(context.error());
    auto result = std::make_unique<HeadlessContext>(display, *context, version);
    if (auto current = result->make_current(); !current) return std::unexpected(current.error());
    return result;
}

}  // namespace orvo::platform
