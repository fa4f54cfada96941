// The EGL and OpenGL libraries are opened at run time (epoxy and GLFW look them up by name), so
// the dynamic linker cannot refuse to start a program without them; epoxy ends the process when
// its first call finds one missing. They are opened here first, so that their absence is an
// error the caller can report.

#include "gl_setup.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <initializer_list>
#include <string>

namespace orvo::platform::detail {

namespace {

constexpr const char* kEglLibrary = "libEGL.so.1";

// Opens the first of `names` that loads and keeps it loaded for the life of the process; the
// loader's reasons for every name when none does.
std::expected<void, GpuError> open_one_of(std::initializer_list<const char*> names) {
    std::string reasons;
    for (const char* name : names) {
        if (dlopen(name, RTLD_LAZY | RTLD_GLOBAL) != nullptr) return {};
        const char* why = dlerror();
        if (!reasons.empty()) reasons += "; ";
        reasons += why != nullptr ? std::string(why) : fmt::format("{}: not loaded", name);
    }
    return std::unexpected(GpuError{GpuErrorKind::LibraryLoad, std::move(reasons)});
}

}  // namespace

std::expected<void, GpuError> load_egl_libraries() {
    // A desktop OpenGL context made through EGL takes its core functions from GLVND's
    // libOpenGL or, where that is missing, from libGL.
    static const std::expected<void, GpuError> loaded = []() -> std::expected<void, GpuError> {
        if (auto egl = open_one_of({kEglLibrary}); !egl) return egl;
        return open_one_of({"libOpenGL.so.0", "libGL.so.1"});
    }();
    return loaded;
}

namespace {

bool loaded(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace

bool egl_library_loaded() { return loaded(kEglLibrary); }

// epoxy takes GLX from libGL, which the window system opened if a GLX window was made.
bool glx_library_loaded() { return loaded("libGL.so.1"); }

}  // namespace orvo::platform::detail
