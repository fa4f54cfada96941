#include "canvas.hpp"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <utility>

namespace orvo::ui::tk {

namespace {

GLint back_buffer(GLenum property) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, property, &value);
    return value;
}

}  // namespace

WindowCanvas::WindowCanvas(bool glx, std::function<void()> swap_buffers) : swap_buffers_(std::move(swap_buffers)) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (samples != 0) return;
    if (glx) {
        Display* display = glXGetCurrentDisplay();
        const GLXDrawable drawable = glXGetCurrentDrawable();
        if (display != nullptr && drawable != 0 &&
            epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer")) {
            display_ = display;
            drawable_ = drawable;
            return;
        }
    }
    const GLint red = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE),
                green = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE),
                blue = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE),
                alpha = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    // Mesa keeps a window's rows from the top, and its rasteriser then maps vertices to pixels
    // through a flipped viewport, whose rounding differs now and then in a pixel of an edge: a
    // framebuffer of ours takes the same orientation, or the window is drawn whole every frame.
    if (!epoxy_has_gl_extension("GL_MESA_framebuffer_flip_y")) return;
    if (red != 8 || green != 8 || blue != 8 || (alpha != 0 && alpha != 8)) return;
    // The same channels as the window's, so that clearing, blending and reading back give the same values.
    format_ = alpha == 8 ? GL_RGBA8 : GL_RGB8;
}

WindowCanvas::~WindowCanvas() { release(); }

void WindowCanvas::release() {
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_ != 0) glDeleteRenderbuffers(1, &renderbuffer_);
    framebuffer_ = renderbuffer_ = 0;
    width_ = height_ = 0;
}

bool WindowCanvas::make(int width, int height) {
    glCreateRenderbuffers(1, &renderbuffer_);
    glNamedRenderbufferStorage(renderbuffer_, format_, width, height);
    glCreateFramebuffers(1, &framebuffer_);
    glNamedFramebufferRenderbuffer(framebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    release();
    return false;
}

bool WindowCanvas::bind(int width, int height) {
    if (!usable() || width <= 0 || height <= 0) return false;
    if (glGetGraphicsResetStatus() != GL_NO_ERROR) release();
    if (width != width_ || height != height_) {
        release();
        damage.forget();
        shown_ = false;
        if (!in_back_buffer() && !make(width, height)) return false;
        width_ = width;
        height_ = height;
        // The new size's picture is drawn straight into the back buffer: it takes the size first.
        if (in_back_buffer()) resize_back_buffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

void WindowCanvas::resize_back_buffer() {
    // The first picture needs no swap before it: the back buffer takes the window's size when the
    // context first draws into it, in the same frame.
    if (swapped_width_ != 0 && (width_ != swapped_width_ || height_ != swapped_height_)) swap_buffers_();
    swapped_width_ = width_;
    swapped_height_ = height_;
}

void WindowCanvas::blit(const Pixels& r) const {
    // GL counts rows from the bottom in both framebuffers.
    glBlitFramebuffer(r.x0, height_ - r.y1, r.x1, height_ - r.y0, r.x0, height_ - r.y1, r.x1, height_ - r.y0,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void WindowCanvas::put_on_window(const Pixels& r) const {
    glXCopySubBufferMESA(static_cast<Display*>(display_), GLXDrawable(drawable_), r.x0, height_ - r.y1, r.x1 - r.x0,
                         r.y1 - r.y0);
}

void WindowCanvas::present(const std::vector<Pixels>& drawn) {
    const Pixels whole{0, 0, width_, height_};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (drawn.empty() && shown_) return;
    if (in_back_buffer()) {
        // The back buffer holds the whole picture: a window that lost its pixels takes all of it.
        if (!shown_) put_on_window(whole);
        else
            for (const Pixels& r : drawn) put_on_window(r);
        shown_ = true;
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    resize_back_buffer();
    blit(whole);
    swap_buffers_();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shown_ = true;
}

}  // namespace orvo::ui::tk
