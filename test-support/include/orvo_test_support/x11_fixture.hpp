#pragma once
// Test fixture for X11: an Xvfb server on a free display with, where windows
// matter, the openbox window manager; monitors defined on its one screen with
// xrandr; the scene program's windows of known content; and a window of the
// test's own process. Every child is started through the platform's spawn
// and stopped by its process id.

#include "orvo_platform/process.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test_support {

// A child whose standard output is read line by line with a time limit.
class LineChild {
public:
    static std::expected<LineChild, std::string> start(platform::SpawnRequest request);
    LineChild(LineChild&& other) noexcept;
    LineChild& operator=(LineChild&&) = delete;
    ~LineChild();

    // The next line without its line feed; none at the end of the output or after `limit`.
    std::optional<std::string> next_line(std::chrono::milliseconds limit);
    pid_t pid() const { return child_.pid(); }

private:
    LineChild(platform::Child child, int fd) : child_(std::move(child)), fd_(fd) {}
    platform::Child child_;
    int fd_ = -1;
    std::string buffer_;
};

// A helper program under test with a pipe on each standard stream: lines of
// its output read with a time limit, its input written and closed at will,
// its error output gathered, its end awaited with a time limit.
class PipedChild {
public:
    static std::expected<PipedChild, std::string> start(platform::SpawnRequest request);
    PipedChild(PipedChild&& other) noexcept;
    PipedChild& operator=(PipedChild&&) = delete;
    ~PipedChild();  // closes the pipes, then kills the child if it still runs

    std::optional<std::string> next_line(std::chrono::milliseconds limit);
    bool write(std::string_view text);
    void close_input();
    // The exit status once it ended within the limit; none when it still runs.
    std::optional<platform::ExitStatus> wait_for(std::chrono::milliseconds limit);
    // What is left of its output and all of its error output, read to their ends (after it ended).
    std::string rest_of_output();
    std::string error_output();
    pid_t pid() const { return child_.pid(); }

private:
    PipedChild(platform::Child child, int in, int out, int err) : child_(std::move(child)), in_(in), out_(out), err_(err) {}
    platform::Child child_;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_;
};

class X11Server {
public:
    struct Options {
        bool window_manager = false;  // start openbox and wait until it manages the screen
        // openbox without key and mouse bindings: its stock ones take Alt+drag,
        // Alt+wheel and several Super keys from the client.
        bool bare_bindings = false;
        std::uint32_t width = 1920, height = 1080;
    };

    // Starts the server (and openbox) and points this process's DISPLAY at it.
    static std::expected<X11Server, std::string> start(Options options);

    X11Server(X11Server&&) = default;
    X11Server& operator=(X11Server&&) = default;
    // Stops openbox, then the server (SIGTERM, so it removes its lock files).
    ~X11Server();

    const std::string& display() const { return display_; }
    pid_t server_pid() const { return server_ ? server_->pid() : -1; }
    // "DISPLAY=:n", for the environment of further children.
    std::string display_env() const { return "DISPLAY=" + display_; }

    // Defines a RandR monitor (xrandr --setmonitor); `output` is "none", or
    // "screen" to stand in place of the server's own monitor.
    std::expected<void, std::string> set_monitor(const std::string& name, bool primary, std::int32_t x, std::int32_t y,
                                                 std::uint32_t width, std::uint32_t height,
                                                 const std::string& output) const;
    std::expected<void, std::string> delete_monitor(const std::string& name) const;

    // Runs an X client found on PATH (xdotool, xwininfo, xrandr) to its end
    // and gives its standard output; an error when it fails.
    std::expected<std::string, std::string> client(const std::string& program,
                                                   const std::vector<std::string>& args) const;

    // The clipboard's text as `xclip -o -selection clipboard` reads it: `serve`
    // runs while xclip waits (a window of this process owns the clipboard and
    // answers it from its frames); an error when xclip fails or does not end.
    std::expected<std::string, std::string> clipboard_text(const std::function<void()>& serve) const;

private:
    X11Server() = default;
    std::optional<LineChild> server_;
    std::optional<platform::Child> window_manager_;
    std::string display_;
    std::string wm_config_;  // the bare openbox configuration, removed at the end
};

// xcompmgr on the server, once it has taken the compositing selection; ended when dropped.
class Compositor {
public:
    static std::expected<Compositor, std::string> start(const X11Server& server);
    Compositor(Compositor&&) = default;
    Compositor& operator=(Compositor&&) = delete;
    ~Compositor();

private:
    explicit Compositor(platform::Child child) : child_(std::move(child)) {}
    std::optional<platform::Child> child_;
};

// The screen as `import -window root` shows it (a compositing manager's blend
// included), kept as a PNG file for a person to look at and probed by pixel.
class RootShot {
public:
    static std::expected<RootShot, std::string> take(const X11Server& server, const std::string& png_path);
    RootShot(RootShot&& other) noexcept;
    RootShot& operator=(RootShot&&) = delete;
    ~RootShot();
    // Red, green and blue at a pixel; zeros outside the picture.
    std::array<int, 3> at(int x, int y) const;
    int width() const;
    int height() const;

private:
    explicit RootShot(void* image) : image_(image) {}
    void* image_ = nullptr;  // cairo_surface_t
};

// The scene program's windows: it prints "ready ID" for each window once it
// is mapped and drawn, in the order they were given.
struct SceneWindow {
    std::string geometry;             // "X,Y,W,H"
    std::string title;
    std::string kind = "normal";      // normal, override, thin
    std::string blocks;               // four colours RRGGBB,... (top left, top right, bottom left, bottom right)
    bool animate = false;             // the moving bar and the frame-number cells
    std::optional<std::uint64_t> last_frame;  // animated until this frame, then still
    std::optional<int> click_box_ms;  // a box that changes this long after a click
};

class Scene {
public:
    // Animated windows redraw `fps` times a second.
    static std::expected<Scene, std::string> start(const X11Server& server, const std::string& program,
                                                   const std::vector<SceneWindow>& windows, unsigned fps = 30);
    const std::vector<std::uint32_t>& windows() const { return ids_; }
    pid_t pid() const { return child_.pid(); }
    // The scene's next report ("draw ID FRAME NS BEGUN DONE", "click ID NS", "box ID NS").
    std::optional<std::string> next_line(std::chrono::milliseconds limit) { return child_.next_line(limit); }

private:
    Scene(LineChild child, std::vector<std::uint32_t> ids) : child_(std::move(child)), ids_(std::move(ids)) {}
    LineChild child_;
    std::vector<std::uint32_t> ids_;
};

// A plain window of this process, filled by the server with one colour.
class OwnWindow {
public:
    // An override-redirect window lies exactly where asked, outside the window manager.
    static std::expected<OwnWindow, std::string> open(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t rgb, const std::string& title,
                                                      bool override_redirect = false);
    OwnWindow(OwnWindow&& other) noexcept;
    OwnWindow& operator=(OwnWindow&&) = delete;
    ~OwnWindow();
    std::uint32_t id() const { return id_; }

private:
    OwnWindow() = default;
    void* connection_ = nullptr;  // xcb_connection_t
    std::uint32_t id_ = 0;
};

}  // namespace orvo::test_support
