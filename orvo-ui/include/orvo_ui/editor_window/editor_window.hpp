#pragma once
// The editor's main window: the header drawn in the content acts as its title bar
// (a drag moves the window, a double click zooms it), and zooming is our own:
// the window fills the work area of its monitor and comes back to the last
// ordinary frame it had. The window manager draws the window's buttons and its
// frame outside the content, so the content needs no room for them.
//
// Screen geometry is in points with y downwards; a window's frame is its outer
// frame, the inside grown by the window manager's frame extents.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <optional>

namespace orvo::ui::editor_window {

using tk::ScreenRect;

// The last ordinary frame of the window and the work area of its monitor then.
struct RestoreFrame {
    ScreenRect frame;
    ScreenRect visible;
    bool operator==(const RestoreFrame&) const = default;
};

enum class Appearance : std::uint8_t { Dark, Light, System };

// Whether two frames are the same within half a point (frames come from whole pixels).
bool same_frame(const ScreenRect& a, const ScreenRect& b);

// The frame zooming gives a window with frame `frame` on a monitor whose work area is
// `visible`: the work area (remembering the frame), or back from it to the remembered frame,
// fitted to a work area that changed, or the middle 80 % when nothing is remembered.
ScreenRect toggled_frame(const ScreenRect& frame, const ScreenRect& visible, std::optional<RestoreFrame>& restore);

// The window's outer frame: its inside grown by the window manager's frame.
ScreenRect outer_frame(const tk::ViewportInfo& viewport);

// Where the window buttons lie when the content has to leave room for them.
struct TitlebarButtons {
    float centre_y = 0;       // from the window's top edge
    float zoom_right_x = 0;   // the zoom button's right edge
};

class EditorWindow {
public:
    // Remembers the appearance asked for; the toolkit's theme follows the preference itself.
    void set_appearance(Appearance appearance) { appearance_ = appearance; }
    std::optional<Appearance> appearance() const { return appearance_; }

    // Once a frame: outside full screen, a frame that neither fills the work area nor the
    // whole monitor becomes the restore frame, so it always holds the last ordinary one. While
    // the window manager carries out a zoom (the move and the resize arrive apart), for at most
    // a second of `now`, the frames on the way are not ordinary ones.
    void sync_layout(const tk::ViewportInfo& viewport, double now);
    // None: the window manager draws the buttons outside the content.
    std::optional<TitlebarButtons> titlebar_buttons(float zoom) const;
    // The part of the content a full-screen title bar covers: nothing covers it here.
    float fullscreen_top_inset() const;

    // Zooms the window to its monitor's work area or back; nothing without a monitor.
    void toggle_maximized(tk::Context& ctx);
    // Restores a minimised window, shows it and gives it the focus.
    void reveal(tk::Context& ctx);
    // Brings the window to the front with the focus; the window manager is asked to
    // un-minimise it too.
    void bring_to_front(tk::Context& ctx);

    const std::optional<RestoreFrame>& restore_frame() const { return restore_; }

private:
    std::optional<Appearance> appearance_;
    std::optional<RestoreFrame> restore_;
    struct Zooming {
        ScreenRect target;
        double since = 0;
    };
    std::optional<Zooming> zooming_;
};

// The title-bar behaviour of the header's empty part from x0 to x1 over the full height of
// `area`: a double click zooms (through `window`, else the window manager's maximised state),
// a drag with the primary button from inside it, or from a dialog's backdrop lying over it,
// moves the window. Nothing when the part is empty or the window is full screen.
void interact_with_titlebar(tk::Ui& ui, const tk::Rect& area, float x0, float x1, EditorWindow* window);

}  // namespace orvo::ui::editor_window
