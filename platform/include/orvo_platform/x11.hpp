#pragma once
// The X11 display server over xcb: a connection, its RandR monitors, the
// pointer and the windows a capture can show.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace orvo::platform::x11 {

// A failed connection or request, in the server's or the library's words.
struct X11Error {
    std::string text;
};

class Connection {
public:
    // Connects to the display named by $DISPLAY (or `display`).
    static std::expected<Connection, X11Error> open(const std::string* display = nullptr);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    xcb_connection_t* raw() const { return c_; }
    std::uint32_t root() const { return root_; }
    std::uint8_t root_depth() const { return root_depth_; }
    std::uint32_t root_visual() const { return root_visual_; }
    std::uint16_t screen_width() const { return width_; }
    std::uint16_t screen_height() const { return height_; }
    // Whether the connection broke (the server went away).
    bool broken() const;

    // The atom of a name, interned on first use.
    std::uint32_t atom(const char* name) const;

private:
    Connection() = default;
    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t root_visual_ = 0;
    std::uint8_t root_depth_ = 0;
    std::uint16_t width_ = 0, height_ = 0;
};

// Whether a compositing manager owns the screen's _NET_WM_CM_S selection.
bool compositor_running(const Connection& c);

// An error's description: the request's name and the error code.
X11Error request_error(const char* request, int error_code);

struct Monitor {
    std::uint32_t name = 0;  // the atom of the monitor's name
    std::string name_text;
    bool primary = false;
    std::int32_t x = 0, y = 0;  // root coordinates
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> outputs;  // RandR outputs; empty for a monitor without one
};

// The RandR monitors, as the server lists them.
std::expected<std::vector<Monitor>, X11Error> monitors(const Connection& c);

// The EDID block of an output; none when the output has none.
std::expected<std::optional<std::vector<std::uint8_t>>, X11Error> output_edid(const Connection& c,
                                                                               std::uint32_t output);

struct Pointer {
    std::int32_t x = 0, y = 0;  // root coordinates
};
std::expected<Pointer, X11Error> query_pointer(const Connection& c);

// The modifier bits of a core protocol key and button state, as gesture-key flags
// (Shift 0x20000, Super 0x40000, Alt 0x80000, Ctrl 0x100000).
std::uint64_t modifier_flags(std::uint16_t state);

// The pointer and the modifier state of the whole server.
struct PointerState {
    std::int32_t x = 0, y = 0;  // root coordinates
    std::uint64_t flags = 0;    // modifier_flags of the state
};
std::expected<PointerState, X11Error> pointer_state(const Connection& c);

// A window a capture may show: a window manager's client, or a top-level
// window the window manager does not manage (override-redirect ones, and
// every top-level without a window manager).
struct WindowInfo {
    std::uint32_t id = 0;
    std::uint32_t top_level = 0;  // the child of the root that holds it (its frame, or itself)
    std::int32_t x = 0, y = 0;    // root coordinates of its inside
    std::uint32_t width = 0, height = 0;
    bool viewable = false;
    bool hidden = false;               // the window manager's hidden state
    bool on_current_desktop = true;
    bool managed = false;              // a client of the window manager
    bool override_redirect = false;
    bool normal_or_dialog = true;      // its window type (windows without one are normal)
    std::optional<std::string> title;  // _NET_WM_NAME, else WM_NAME
    std::string class_name;            // WM_CLASS: the class
    std::string instance_name;         // WM_CLASS: the instance
    std::optional<std::int32_t> pid;   // the owning client's process
};

// The windows front first: the window manager's stacking list (top first),
// then the mapped override-redirect children of the root, top first; without
// a window manager, every child of the root, top first.
std::expected<std::vector<WindowInfo>, X11Error> list_windows(const Connection& c);

// The process of the client that created a resource, by the X-Resource
// extension; none when the server does not know it.
std::optional<std::int32_t> client_pid(const Connection& c, std::uint32_t resource);

// The outer rectangle of the top-level window that holds a window, in root
// coordinates: the window manager's frame with its decorations (the window's
// own rectangle when it has no frame).
struct OuterFrame {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};
std::expected<OuterFrame, X11Error> outer_frame(const Connection& c, std::uint32_t window);

// The process owning a client window: by the X-Resource extension, else its
// _NET_WM_PID; none when neither tells.
std::optional<std::int32_t> window_pid(const Connection& c, std::uint32_t window);

// The window manager's active client window (_NET_ACTIVE_WINDOW); none when
// there is none.
std::optional<std::uint32_t> active_window(const Connection& c);

// Brings a client window to the front: a _NET_ACTIVE_WINDOW request to a
// window manager that supports it (which raises and focuses it), else a plain
// raise of its top-level window.
std::expected<void, X11Error> activate_window(const Connection& c, std::uint32_t window);

// Brings one of the caller's own client windows back when the user asks for it: a
// _NET_ACTIVE_WINDOW request of the application with the server's time now (so that the
// window manager un-minimises it, raises and focuses it, where a map request of a minimised
// window is not enough, as on mutter); without that support, a map and a raise.
std::expected<void, X11Error> bring_back_own_window(const Connection& c, std::uint32_t window);

}  // namespace orvo::platform::x11
