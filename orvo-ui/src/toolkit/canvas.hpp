#pragma once
// A window's picture kept between frames.
//
// Where the window can take rectangles of its back buffer (GLX_MESA_copy_sub_buffer), the back
// buffer itself is the kept picture: a frame draws again only what changed, straight into it, and
// puts those rectangles on the window, which takes neither a copy nor a swap of the rest. The
// buffers are never swapped then (a swap leaves the back buffer's content undefined): a whole
// frame goes to the window the same way, in one rectangle.
//
// Elsewhere (an EGL window, a GLX without the extension) the back buffer holds nothing certain
// after a swap (Mesa's software window system reports no buffer age), so the interface draws
// into a framebuffer of its own, of the window's size, channel format and row order, whose whole
// picture is copied into the back buffer and swapped in each frame that drew something.
//
// A frame that changed nothing is not put on the window at all.
//
// Mesa's window systems (GLX and EGL alike) take a window's new size for its back buffer only
// after a swap: after frames that were put on the window in part, or not at all, the back buffer
// still has the size of the last swap, and a picture of the new size drawn into it would reach
// the window cut and shifted. A change of size is therefore preceded by a swap of what the back
// buffer holds.

#include "damage.hpp"

#include <functional>
#include <vector>

namespace orvo::ui::tk {

class WindowCanvas {
public:
    // With the window's context current, its default framebuffer bound; `glx`: the context is a
    // GLX one, whose window may then take rectangles of the back buffer; `swap_buffers` swaps
    // the window's buffers.
    WindowCanvas(bool glx, std::function<void()> swap_buffers);
    // With the same context current.
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    // Whether the window's picture can be kept: a single-sampled window that takes rectangles of
    // its back buffer, or one with 8 bits a colour channel for which a framebuffer of the
    // window's row order can be made (GL_MESA_framebuffer_flip_y).
    bool usable() const { return in_back_buffer() || format_ != 0; }
    // Binds the framebuffer the picture is kept in, for a picture of this size; a new size (or a
    // lost context) leaves the picture unknown to the damage. False when it cannot be made.
    bool bind(int width, int height);
    // Puts what the frame drew again (disjoint rectangles in pixels, rows from the top; none when
    // nothing was) on the window: only those rectangles when the window shows the rest already
    // and takes rectangles, else the whole picture. Binds the default framebuffer.
    void present(const std::vector<Pixels>& drawn);
    // The window's pixels are not known to show the kept picture (exposed, resized).
    void window_lost() { shown_ = false; }
    // The framebuffer to read the picture back from: 0 when it is the back buffer.
    unsigned framebuffer() const { return framebuffer_; }

    Damage damage;

private:
    bool in_back_buffer() const { return display_ != nullptr; }
    void release();
    bool make(int width, int height);
    void blit(const Pixels& rect) const;
    void put_on_window(const Pixels& rect) const;
    // Swaps first when the size differs from the last swapped one, for the back buffer to take it.
    void resize_back_buffer();
    std::function<void()> swap_buffers_;
    unsigned format_ = 0;  // the own framebuffer's internal format
    unsigned framebuffer_ = 0, renderbuffer_ = 0;
    int width_ = 0, height_ = 0;
    int swapped_width_ = 0, swapped_height_ = 0;  // the back buffer's size at the last swap
    // The X display and GLX drawable of a window that takes rectangles of its back buffer.
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    bool shown_ = false;  // the window shows the kept picture
};

}  // namespace orvo::ui::tk
