#include "orvo_platform/gpu_error.hpp"

namespace orvo::platform {

std::string_view gpu_error_text(GpuErrorKind kind) {
    switch (kind) {
    case GpuErrorKind::LibraryLoad: return "the EGL or OpenGL library could not be loaded";
    case GpuErrorKind::NoDisplay: return "no EGL display for headless rendering";
    case GpuErrorKind::DisplayInit: return "EGL display could not be initialised";
    case GpuErrorKind::MissingExtension: return "EGL display lacks a headless OpenGL context";
    case GpuErrorKind::BindApi: return "EGL cannot bind the OpenGL API";
    case GpuErrorKind::ContextCreate: return "OpenGL context could not be created";
    case GpuErrorKind::MakeCurrent: return "OpenGL context could not be made current";
    case GpuErrorKind::NoCurrentContext: return "no OpenGL context is current on this thread";
    case GpuErrorKind::VersionTooLow: return "OpenGL 4.5 core is required";
    case GpuErrorKind::BelowFixedLimits: return "GPU limits are below the required device limits";
    case GpuErrorKind::TextureSize: return "texture size outside device limits";
    case GpuErrorKind::TextureLevels: return "texture mip level count does not fit its size";
    case GpuErrorKind::TextureView: return "texture view outside its texture";
    case GpuErrorKind::DataLength: return "data length does not match the GPU resource";
    case GpuErrorKind::ReadbackFormat: return "read-back needs a plain RGBA view";
    case GpuErrorKind::BufferSize: return "buffer size outside device limits";
    case GpuErrorKind::ShaderCompile: return "shader did not compile";
    case GpuErrorKind::ProgramLink: return "shader program did not link";
    case GpuErrorKind::Framebuffer: return "render target is incomplete";
    case GpuErrorKind::MissingInput: return "draw is missing a program, target or texture";
    case GpuErrorKind::FenceWait: return "waiting for the GPU failed";
    case GpuErrorKind::Driver: return "OpenGL error";
    }
    return "OpenGL error";
}

std::string_view GpuError::text() const { return gpu_error_text(kind); }

std::string GpuError::message() const {
    std::string out(text());
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

}  // namespace orvo::platform
