#include "canvas.hpp"

#include <epoxy/gl.h>

namespace orvo::ui::tk {

namespace {

GLint back_buffer(GLenum property) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, property, &value);
    return value;
}

}  // namespace

WindowCanvas::WindowCanvas() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    const GLint red = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE),
                green = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE),
                blue = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE),
                alpha = back_buffer(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    // Mesa keeps a window's rows from the top, and its rasteriser then maps vertices to pixels
    // through a flipped viewport, whose rounding differs now and then in a pixel of an edge: a
    // framebuffer of ours takes the same orientation, or the window is drawn whole every frame.
    if (!epoxy_has_gl_extension("GL_MESA_framebuffer_flip_y")) return;
    if (samples != 0 || red != 8 || green != 8 || blue != 8 || (alpha != 0 && alpha != 8)) return;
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

bool WindowCanvas::bind(int width, int height) {
    if (!usable() || width <= 0 || height <= 0) return false;
    if (glGetGraphicsResetStatus() != GL_NO_ERROR) release();
    if (framebuffer_ == 0 || width != width_ || height != height_) {
        release();
        damage.forget();
        glCreateRenderbuffers(1, &renderbuffer_);
        glNamedRenderbufferStorage(renderbuffer_, format_, width, height);
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferRenderbuffer(framebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
        if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            release();
            return false;
        }
        width_ = width;
        height_ = height;
        shown_ = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

void WindowCanvas::present(bool drawn) {
    presented_ = drawn || !shown_;
    if (!presented_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    shown_ = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace orvo::ui::tk
