#pragma once
// A window's picture kept between frames.
//
// The window's back buffer holds nothing certain after a swap, so the interface draws into a
// framebuffer of its own, of the window's size, channel format and row order, and copies it to
// the back buffer before each swap: what a frame does not draw again is still the previous
// frame's. (Mesa's software window system reports no buffer age: its back buffer is not known to
// survive a swap.) A frame that changed nothing is neither copied nor swapped: the window still
// shows it, unless its pixels were lost.

#include "damage.hpp"

namespace orvo::ui::tk {

class WindowCanvas {
public:
    // With the window's context current, its default framebuffer bound.
    WindowCanvas();
    // With the same context current.
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    // Whether the window's framebuffer can be kept: single-sampled, 8 bits a colour channel, and a
    // framebuffer of the window's row order can be made (GL_MESA_framebuffer_flip_y).
    bool usable() const { return format_ != 0; }
    // Binds the kept framebuffer, made or remade at this size (its picture then unknown to the
    // damage, as after a lost context); false when it cannot be made.
    bool bind(int width, int height);
    // Copies the kept picture into the window's back buffer, when it was drawn into or the
    // window's own pixels were lost since the last copy, and binds the default framebuffer.
    void present(bool drawn);
    // Whether the last present() copied, so that the window's buffers are to be swapped.
    bool presented() const { return presented_; }
    // The window's pixels are not known to show the kept picture (exposed, resized).
    void window_lost() { shown_ = false; }
    // The framebuffer to read the picture back from.
    unsigned framebuffer() const { return framebuffer_; }

    Damage damage;

private:
    void release();
    unsigned format_ = 0;  // the renderbuffer's internal format
    unsigned framebuffer_ = 0, renderbuffer_ = 0;
    int width_ = 0, height_ = 0;
    bool shown_ = false;  // the window shows the kept picture
    bool presented_ = false;
};

}  // namespace orvo::ui::tk
