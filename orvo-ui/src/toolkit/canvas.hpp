#pragma once
// A window's picture kept between frames.
//
// The window's back buffer holds nothing certain after a swap, so the interface draws into a
// framebuffer of its own, of the window's size, channel format and row order, and the frame's
// changed rectangles go from there to the window: each is copied into the back buffer and put on
// the window by itself (GLX_MESA_copy_sub_buffer), so that neither the copy nor the X server's
// put-image covers what did not change. Where that cannot be done (an EGL window, a GLX without
// the extension) or the window's own pixels are not known to show the kept picture (a new
// window, resized, exposed), the whole picture is copied and the buffers swapped. (Mesa's
// software window system reports no buffer age: its back buffer is not known to survive a
// swap.) A frame that changed nothing is neither copied nor put on the window.
//
// Mesa's window systems (GLX and EGL alike) take a window's new size for its back buffer only
// after a swap: after frames that were put on the window in part, or not at all, the back buffer
// still has the size of the last swap, and a picture of the new size copied into it would reach
// the window cut and shifted. A whole picture of another size than the last swapped one is
// therefore preceded by a swap of what the back buffer holds.

#include "damage.hpp"

#include <functional>
#include <vector>

namespace orvo::ui::tk {

class WindowCanvas {
public:
    // With the window's context current, its default framebuffer bound; `glx`: the context is a
    // GLX one, whose window can then take rectangles of the back buffer; `swap_buffers` swaps
    // the window's buffers.
    WindowCanvas(bool glx, std::function<void()> swap_buffers);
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
    // Puts what the frame drew again (disjoint rectangles in pixels, rows from the top; none when
    // nothing was) on the window: only those rectangles when the window shows the rest already
    // and can take them one by one, else the whole picture, through the back buffer and a swap.
    // Binds the default framebuffer.
    void present(const std::vector<Pixels>& drawn);
    // The window's pixels are not known to show the kept picture (exposed, resized).
    void window_lost() { shown_ = false; }
    // The framebuffer to read the picture back from.
    unsigned framebuffer() const { return framebuffer_; }

    Damage damage;

private:
    void release();
    void blit(const Pixels& rect) const;
    unsigned format_ = 0;  // the renderbuffer's internal format
    unsigned framebuffer_ = 0, renderbuffer_ = 0;
    int width_ = 0, height_ = 0;
    std::function<void()> swap_buffers_;
    int swapped_width_ = 0, swapped_height_ = 0;  // the size of the last swapped picture
    // The X display and GLX drawable of a window that takes rectangles of its back buffer.
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    bool shown_ = false;  // the window shows the kept picture
};

}  // namespace orvo::ui::tk
