#pragma once
// Live zoom while recording: the presenter drags a rectangle over the
// recorded area in a window that covers it exactly ("OrvoPlenk Live Zoom"),
// the capture engine zooms the recording into it, and a small preview of the
// zoomed recording floats beside the mini panel until the zoom ends.
//
// Two halves on the main thread: the window with its view (made once at
// start-up by `ZoomWindow::start`), which draws the picking overlay, takes
// the drag and writes the chosen rectangle into the volatile domain
// "OrvoPlenkZoomSelection"; and the panel logic `ZoomPanel`, which drives the
// window through its states, reads the selection and hands it to the engine.

#include "orvo_capture/live_zoom.hpp"
#include "orvo_platform/window_layer.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::live_zoom {

inline constexpr const char* kZoomTitle = "OrvoPlenk Live Zoom";
inline constexpr const char* kSelectionDomain = "OrvoPlenkZoomSelection";
inline constexpr const char* kSelectionKey = "rect";
inline constexpr int kZoomLevel = 101;

using capture::pointer::Rect;
using capture::live_zoom::Thumbnail;
using capture::live_zoom::ThumbnailKey;

// What the panel asks of the capture engine's live zoom.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::optional<Rect> bounds() const = 0;
    virtual bool select(double x, double y, double width, double height) = 0;
    virtual void release() = 0;
    virtual void set_picking(bool picking) = 0;
    virtual std::optional<Thumbnail> thumbnail(const std::optional<ThumbnailKey>& shown) const = 0;
};

// The engine of a running take.
class CaptureEngine final : public Engine {
public:
    explicit CaptureEngine(capture::live_zoom::LiveZoom zoom) : zoom_(std::move(zoom)) {}
    std::optional<Rect> bounds() const override { return zoom_.bounds(); }
    bool select(double x, double y, double w, double h) override { return zoom_.select(x, y, w, h); }
    void release() override { zoom_.release(); }
    void set_picking(bool picking) override { zoom_.set_picking(picking); }
    std::optional<Thumbnail> thumbnail(const std::optional<ThumbnailKey>& shown) const override {
        return zoom_.thumbnail(shown);
    }

private:
    capture::live_zoom::LiveZoom zoom_;
};

// The native half: the window and its view.
class ZoomWindow {
public:
    // Makes the process's one zoom window, parked; an error when it cannot be made.
    static std::expected<void, platform::x11::X11Error> start(platform::window_layer::Layer& layer);
    // The window made at start-up; null before (and after `stop`).
    static ZoomWindow* find();
    static void stop();

    platform::window_layer::Overlay& window() { return *window_; }
    bool visible() const { return window_->visible(); }

    // Picking: covers `frame`, takes the pointer and the keyboard, draws the dimmed overlay with `hint`.
    void start_picking(const platform::window_layer::Rect& frame, const std::string& hint);
    // Preview: shows the PNG picture at half size inside a 3-point frame, click-through. False when it cannot be read.
    bool set_image(const std::vector<std::uint8_t>& png);
    bool has_image() const { return image_ != nullptr; }
    // The image's pixel size; zeros without one.
    std::pair<int, int> image_size() const;
    // Places the preview there and shows it.
    void show_preview(const platform::window_layer::Rect& frame);
    // Back to the parked 2 x 2 window that ignores the pointer, without an image.
    void park();
    // Hands the window's pending events to the view.
    void pump();
    // Whether the pointer and the keyboard grabs of picking succeeded.
    bool has_keyboard() const { return keyboard_; }
    void set_title(const std::string& title) { window_->set_title(title); }

    ~ZoomWindow();

private:
    explicit ZoomWindow(std::unique_ptr<platform::window_layer::Overlay> window) : window_(std::move(window)) {}
    void redraw();
    void finish_drag(double x, double y);
    void hide();

    std::unique_ptr<platform::window_layer::Overlay> window_;
    bool picking_ = false;
    bool dragging_ = false;
    std::array<double, 2> anchor_{};
    std::array<double, 4> selection_{};  // x, y, width, height in the view, from its top left
    std::string hint_;
    bool keyboard_ = false;
    struct _cairo_surface* image_ = nullptr;
};

class ZoomPanel {
public:
    enum class State : std::uint8_t { idle = 0, picking = 1, zoomed = 2, releasing = 3 };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Makes the engine from the zoom window's number and the mini panel's, when there is one.
    using EngineMaker = std::function<std::unique_ptr<Engine>(std::uint32_t, std::optional<std::uint32_t>)>;

    // A parked panel over the start-up window; none off the main thread or without that window.
    static std::optional<ZoomPanel> make(platform::window_layer::Layer& layer, const EngineMaker& engine,
                                         Clock clock = std::chrono::steady_clock::now);
    ZoomPanel(ZoomPanel&& other) noexcept;
    ZoomPanel& operator=(ZoomPanel&&) = delete;
    ~ZoomPanel();  // parks it

    // The mini panel's zoom button and the zoom-escape shortcut.
    void toggle();
    // Once a frame; `active` while the session records and is not stopping.
    void update(bool active);
    void park();
    // The selection record: [x, y, width, height] in fractions of the capture rectangle.
    static std::optional<std::array<double, 4>> selection();

    State state() const { return state_; }
    const std::optional<ThumbnailKey>& shown() const { return shown_; }
    Engine& engine() { return *engine_; }

private:
    ZoomPanel() = default;
    void refresh_preview();

    platform::window_layer::Layer* layer_ = nullptr;
    ZoomWindow* window_ = nullptr;
    std::unique_ptr<Engine> engine_;
    Clock clock_;
    std::optional<ThumbnailKey> shown_;
    State state_ = State::idle;
    Rect pick_bounds_;
    std::optional<std::chrono::steady_clock::time_point> last_preview_;
};

}  // namespace orvo::ui::live_zoom
