#pragma once
// The runner's parts, for the loop of run_native and for the GUI fixture,
// which drives frames itself: events injected as if the window system had
// sent them, a clock of its own, and the framebuffer read back after a frame.

#include "orvo_ui/toolkit/app.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct GLFWwindow;
struct GLFWcursor;

namespace orvo::ui::tk {

// Pixels as 8-bit RGBA, rows from the top.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The image as PNG bytes; empty when it cannot be encoded.
std::vector<std::uint8_t> encode_png(const Image& image);
// Puts the image on the clipboard as PNG (image/png).
std::expected<void, std::string> copy_image_to_clipboard(const Image& image);

// Makes the window's context current on the calling thread, as glfwMakeContextCurrent does,
// after releasing a context of the other window system interface current there (a headless
// one the preview drew with; see platform::prepare_window_context).
void make_context_current(GLFWwindow* window);

class SolidFills;
class WindowCanvas;

class Runtime {
public:
    // Opens the window hidden, runs the creator, then shows the window when
    // the options ask for a visible one. No clock: the monotonic clock.
    static std::expected<std::unique_ptr<Runtime>, std::string> create(const WindowOptions& options,
                                                                       const AppCreator& creator, Clock clock = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Sleeps until input arrives, the earliest deadline passes or `limit`
    // seconds have gone; whether a frame is due. A due automatic save runs
    // here, without a frame.
    bool wait(double limit = 1e9);
    // Takes the window system's pending events without sleeping.
    void poll();
    // Runs one frame; false when the window is to close (the final save has then run).
    bool frame();
    // The final save: the application's save hook, then the store to disk.
    void save_now();

    // Puts an event into the raw queue as the window system's callbacks do.
    void inject(Event event);
    // Keeps the back buffer of each following frame for last_frame().
    void set_read_back(bool on) { read_back_ = on; }
    const Image& last_frame() const { return last_frame_; }
    // Framebuffer pixels the last frame of a window drew again: all of them when it was drawn
    // whole, none when nothing in its picture changed. (With ORVO_UI_FULL_REDRAW=1 in the
    // environment every frame is drawn whole, straight into the window.)
    long redrawn_pixels() const { return redrawn_pixels_; }

    Context& context() { return ctx_; }
    App& app() { return *app_; }
    GLFWwindow* window() const { return window_; }
    // The X11 window id of the window.
    std::uint64_t x11_window() const;
    std::uint64_t frames_run() const { return ctx_.frame_number_; }
    Store* store() { return persistence_ ? &store_ : nullptr; }

    // The open child viewports, for tests: the window (null when none is open
    // under the id), its X11 id (0 when none) and its last frame when read back.
    GLFWwindow* child_window(ViewportId id) const;
    std::uint64_t child_x11_window(ViewportId id) const;
    const Image* child_frame(ViewportId id) const;
    std::size_t child_count() const { return children_.size(); }

private:
    Runtime() = default;
    struct Callbacks;
    friend struct Callbacks;
    friend class Context;
    // What a window's callbacks collected since its last frame.
    struct WindowEvents {
        std::vector<Event> queue;     // collected since the last frame
        std::vector<Event> deferred;  // releases kept for the next frame
        bool changed = false;
        bool close_requested = false;
        bool pending() const { return !queue.empty() || !deferred.empty() || changed || close_requested; }
    };
    // The window's user pointer: the runner and the window's events.
    struct Surface {
        Runtime* rt = nullptr;
        WindowEvents events;
    };
    struct Child;
    double now() const;
    void update_scale();
    void rebuild_fonts();
    void feed_interface(std::vector<Event>& events, WindowEvents& into);
    void apply_commands(GLFWwindow* window, std::vector<ViewportCommand> commands, WindowEvents& events);
    void apply_placement(GLFWwindow* window);
    // Reads the window's record into `info` and its framebuffer size in pixels into `size`
    // (width, height): from the X server when something changed, else as last read.
    void read_viewport(GLFWwindow* window, ViewportInfo& info, std::array<int, 2>& size);
    void read_frame(int width, int height, const WindowCanvas* canvas, Image& into);
    // Draws the current ImGui context's frame into `window`, whose GL context is current, through
    // its kept picture when there is one (made on first use), which also puts it on the window;
    // the kept picture drawn into, or null: drawn straight into the back buffer, to be swapped.
    const WindowCanvas* render_interface(GLFWwindow* window, int width, int height, const std::array<float, 4>& clear,
                                         std::unique_ptr<WindowCanvas>& canvas);
    void apply_cursor();
    void install_callbacks(GLFWwindow* window, Surface& surface);
    void draw_child(ViewportId id, const ViewportOptions& options, const std::function<void(Context&)>& body);
    void close_children(bool all);
    bool any_pending() const;

    GLFWwindow* window_ = nullptr;
    void* imgui_ = nullptr;  // ImGuiContext
    std::shared_ptr<platform::GpuContext> gpu_;
    std::unique_ptr<App> app_;
    Context ctx_;
    Store store_;
    bool persistence_ = false;
    bool backend_ready_ = false;
    std::unique_ptr<SolidFills> solid_fills_;  // with the backend
    std::unique_ptr<WindowCanvas> canvas_;     // the main window's kept picture
    bool full_redraw_ = false;
    std::uint64_t font_builds_ = 0;
    long redrawn_pixels_ = 0;
    Surface main_;
    std::map<ViewportId, std::unique_ptr<Child>> children_;
    float fonts_ppp_ = 0;
    double next_save_ = 0;
    double last_time_ = 0;
    bool read_back_ = false;
    Image last_frame_;
    CursorIcon shown_cursor_ = CursorIcon::Default;
    std::array<GLFWcursor*, 7> cursors_{};
    std::function<void(const std::vector<std::filesystem::path>&)> on_files_dropped_;
};

}  // namespace orvo::ui::tk
