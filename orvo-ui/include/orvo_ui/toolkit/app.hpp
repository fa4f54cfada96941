#pragma once
// The application runner: one window, the application's hooks called on the
// main thread, and an event-driven frame loop that sleeps until input comes
// or the earliest repaint deadline passes.
//
// A frame: the raw input of the window system is collected, handed to
// `raw_input_hook` (which may rewrite or drop events), `logic` runs (and may
// consume keys), the remaining events reach the interface, `ui` draws, the
// window is cleared with `clear_color` and presented. `save` runs every
// `auto_save_interval` and once at exit; the store is then written to disk.

#include "orvo_ui/toolkit/access.hpp"
#include "orvo_ui/toolkit/input.hpp"
#include "orvo_ui/toolkit/style.hpp"
#include "orvo_ui/toolkit/textures.hpp"
#include "orvo_platform/desktop_look.hpp"
#include "orvo_platform/gpu_context.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace orvo::platform {
class GpuContext;
}

struct ImFont;

namespace orvo::ui::tk {

class Runtime;

enum class ThemePreference : std::uint8_t { Dark, Light, System };

struct WindowOptions {
    std::string app_name = "OrvoPlenk";  // the default title and the storage folder's name
    std::string title;                   // empty: the application name
    Vec2 inner_size{1160, 750};          // points
    std::optional<Vec2> min_inner_size;  // points
    std::vector<std::uint8_t> icon_png;  // a PNG image; empty: the window system's default
    bool transparent = false;            // without a compositing manager the window stays opaque
    bool visible = true;                 // shown once the application has been created
    bool decorations = true;             // the window manager's title bar and borders
    // The interface the window's OpenGL context is made with; GLX falls back to EGL where the
    // display offers no GLX. Under X servers without a GPU (Xvfb, llvmpipe) GLX hands finished
    // frames over through shared memory, EGL over the socket on the drawing thread, which costs
    // about a third of a small window's frame there.
    platform::WindowApi context_api = platform::WindowApi::Glx;
    // The storage folder; none: the platform's (see storage_folder). Tests give their own.
    std::optional<std::filesystem::path> storage;
    bool persistence = true;
    // Paths of files and folders dropped on the window, in their order; runs
    // on the main thread from the window system's callback, and a frame follows.
    std::function<void(const std::vector<std::filesystem::path>&)> on_files_dropped;
};

// The interface's key-value store, kept as app.json in the storage folder.
class Store {
public:
    std::optional<std::string> get_string(const std::string& key) const;
    void set_string(const std::string& key, std::string value);
    void remove(const std::string& key);
    // Writes the store to its file now.
    void flush();
    const std::filesystem::path& file() const { return file_; }

private:
    friend class Runtime;
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};

// Where the toolkit reads the time; the GUI fixture puts a fixed clock in place.
using Clock = std::function<double()>;

// The pointer's shape for the frame.
// Grab and Grabbing are the pointing hand where the window system has no grabbing hand.
enum class CursorIcon : std::uint8_t { Default, PointingHand, Text, Grab, ResizeHorizontal, Crosshair, Grabbing };

// What the desktop says about the look, read once when the runner starts.
using platform::DesktopLook;

// What may be asked of the window (the main viewport) during a frame.
enum class ViewportCommand : std::uint8_t { Close, CancelClose, Visible, Hidden, Minimize, Restore, Focus, Maximize, Fullscreen, Windowed, StartDrag };

// A rectangle on the screen in points: its top left corner and its size.
struct ScreenRect {
    Vec2 position;
    Vec2 size;
    bool empty() const { return size.x <= 0 || size.y <= 0; }
    bool operator==(const ScreenRect&) const = default;
};
// How far the window manager's frame reaches out from each side of the inside, in points.
struct FrameExtents {
    float left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

struct ViewportInfo {
    bool close_requested = false;  // the window manager asked to close in this frame
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;  // the window manager holds it full screen (_NET_WM_STATE_FULLSCREEN)
    Vec2 inner_size;   // points
    float pixels_per_point = 1;
    bool visible = false;     // mapped
    float opacity = 1;        // the window's opacity as last set
    Vec2 position;            // the top left corner of its inside on the screen, in points
    FrameExtents frame_extents;  // _NET_FRAME_EXTENTS; zero without a window manager's frame
    // The monitor that holds the middle of the window (else the first one), whole and the part
    // that panels leave (its work area); empty without a monitor.
    ScreenRect monitor_area;
    ScreenRect work_area;
    // The window's X11 id, for the window manager's requests the toolkit does not make; 0 without X11.
    std::uint32_t x11_window = 0;
};

// An immediate child viewport: a further window drawn inside `ui`, kept from
// frame to frame under its id while it is shown in every frame, closed in the
// first frame that does not show it.
using ViewportId = std::uint64_t;
struct ViewportOptions {
    std::string title;
    Vec2 inner_size{300, 200};       // points
    std::optional<Vec2> position;    // the top left corner of its inside on the screen in points; none: the window manager's choice
    bool decorations = true;
    bool resizable = true;
    bool floating = false;           // above other windows (_NET_WM_STATE_ABOVE)
    bool transparent = false;        // without a compositing manager the window stays opaque
    // Whether the window takes the keyboard focus when it appears; when not,
    // the window manager is asked not to focus it (no focus on show and a
    // user time of 0 before mapping).
    bool active = true;
    std::optional<std::array<float, 4>> clear_color;  // none: the application's
};

// The handle on the running toolkit. The repaint requests may come from any
// thread; everything else belongs to the main thread.
class Context {
public:
    void request_repaint();
    void request_repaint_after(double seconds);
    // The earliest repaint asked for since the frame began, on the toolkit's clock.
    std::optional<double> repaint_deadline() const;

    // The frame's raw input (after the hook) and its time.
    const RawInput& input() const { return input_; }
    double time() const { return input_.time; }
    // Removes the first press of key with exactly these modifiers from this
    // frame's input, so that no widget sees it; whether there was one.
    bool consume_key(std::uint8_t mods_mask, Key key);
    // The frame's input for code that takes out the events it handles before
    // the interface sees them.
    RawInput& input_to_filter() { return input_; }

    // Temporary data of the run, never saved: shared read-only values and
    // flags under text ids. Storing a value again replaces the old one, and
    // a reader keeps the copy it took for as long as it holds it.
    template <class T>
    void set_temp(std::string_view id, std::shared_ptr<const T> value) {
        std::unique_lock lock(temp_->mutex);
        temp_->values.insert_or_assign(std::string(id), TempValue{typeid(T), std::move(value)});
    }
    // The value under the id; none when there is none or it has another type.
    template <class T>
    std::shared_ptr<const T> temp(std::string_view id) const {
        std::shared_lock lock(temp_->mutex);
        const auto it = temp_->values.find(id);
        if (it == temp_->values.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<const T>(it->second.value);
    }
    void set_temp_flag(std::string_view id, bool on) {
        std::unique_lock lock(temp_->mutex);
        temp_->flags.insert_or_assign(std::string(id), on);
    }
    bool temp_flag(std::string_view id) const {
        std::shared_lock lock(temp_->mutex);
        const auto it = temp_->flags.find(id);
        return it != temp_->flags.end() && it->second;
    }

    float zoom_factor() const { return zoom_; }
    // The zoom asked for by this frame's input (the product of its zoom events,
    // Ctrl + wheel); 1 when there is none.
    float zoom_delta() const;
    void set_zoom_factor(float zoom);
    float pixels_per_point() const { return viewport_.pixels_per_point; }

    ThemePreference theme_preference() const { return theme_preference_; }
    void set_theme_preference(ThemePreference p) { theme_preference_ = p; }
    // The theme the preference chooses: System follows the desktop's colour
    // scheme, dark when the desktop states none.
    bool dark_theme() const {
        return theme_preference_ == ThemePreference::System ? desktop_.prefers_dark.value_or(true)
                                                            : theme_preference_ == ThemePreference::Dark;
    }
    const DesktopLook& desktop() const { return desktop_; }

    // The style of each theme; widgets draw from the current theme's.
    const Style& style() const { return dark_theme() ? dark_style_ : light_style_; }
    const Style& style_of(bool dark) const { return dark ? dark_style_ : light_style_; }
    void set_style_of(bool dark, Style style) { (dark ? dark_style_ : light_style_) = std::move(style); }

    // The fonts, and every (family, size) that the atlas holds, each at the
    // current pixels per point; the atlas is built again before the next frame.
    void set_fonts(FontDefinitions definitions, std::vector<FontId> sizes);
    const FontDefinitions& font_definitions() const { return fonts_; }
    // The atlas font of the family nearest in size (the body font when the
    // family has none); for drawing at any size with ImGui's scaling.
    ImFont* font(const FontId& id) const;
    // The size to hand ImGui for that font so that its em is `id.size`:
    // ImGui sizes a font by its line (ascender to descender), which is taller.
    float font_line_size(const FontId& id) const;

    // A value that follows `value` from 0 to 1 (or back) linearly over the
    // style's animation time, kept under `id`; the first call gives the target.
    float animate_bool(std::uint32_t id, bool value);

    // Memory of the interface between frames, for logic as well as ui (as of
    // the last frame drawn): open states by id (collapsing sections use them),
    // the keyboard focus, whether a text field has it, whether some widget
    // wants the keyboard, whether a pop-up is open.
    std::optional<bool> open_state(std::uint32_t id) const;
    void set_open_state(std::uint32_t id, bool open) { open_states_[id] = open; }
    std::uint32_t focused_id() const;
    bool has_focus(std::uint32_t id) const { return id != 0 && focused_id() == id; }
    bool text_field_has_focus() const;
    bool wants_keyboard() const;
    bool popup_open() const;

    // Keyboard focus between the controls of one surface: the modal area in
    // front, or else the panel whose window holds the focus. Every control
    // that takes the keyboard notes itself as it is drawn; Tab and Shift + Tab
    // move the focus over the last frame's notes of that surface in reading
    // order, Enter and Space use the focused control, and the focus held
    // before a modal area opened comes back when it closes.
    struct Focusable {
        std::uint32_t id = 0;
        std::uint32_t window = 0;   // the ImGui window it was drawn in
        std::uint32_t surface = 0;  // that window's root: a modal area's sheet or a panel
        Vec2 min, max;              // its rectangle
        Vec2 clip_min, clip_max;    // the visible part of its window
        float rounding = 4;         // the corner radius of its frame
        bool text_field = false;    // typing goes to it while it has the focus
        // Enter and Space stay with the control (ImGui's own widgets, the timeline's
        // keyboard targets).
        bool own_keys = false;
        // The control draws its focus itself (the timeline's keyboard targets); the others
        // get the ring, ImGui's own widgets too in place of ImGui's highlight.
        bool own_ring = false;
        bool preferred = false;     // the control the surface's focus starts on
    };
    struct KeyboardFocus {
        std::vector<Focusable> now, before;             // the controls of this frame and of the last
        std::vector<std::uint32_t> sheets_now, sheets_before;  // modal areas' windows, the last in front
        std::uint32_t activated = 0;                    // the control Enter or Space used in this frame
        // Where the focus goes once the frame has begun: a control and its window,
        // shown or hidden; `activate` starts a text field's typing.
        struct Target {
            std::uint32_t id = 0, window = 0;
            bool visible = true;
            bool activate = false;
        };
        std::optional<Target> pending;
        // The focus before each open modal area, to give back when it closes.
        struct Kept {
            std::uint32_t sheet = 0;
            Target target;
        };
        std::vector<Kept> kept;
    };
    KeyboardFocus& keyboard_focus() { return keyboard_focus_; }
    const KeyboardFocus& keyboard_focus() const { return keyboard_focus_; }

    // The part of the viewport (points) that the panels shown so far in this
    // frame have left: left, top, right, bottom.
    std::array<float, 4> panel_space() const { return panel_space_; }
    void set_panel_space(std::array<float, 4> space) { panel_space_ = space; }

    // The ids of the modal areas shown in this frame, in order (the last is
    // topmost), and those of the frame before.
    std::vector<std::uint32_t>& modal_stack() { return modals_; }
    const std::vector<std::uint32_t>& previous_modal_stack() const { return previous_modals_; }
    // A primary press on the backdrop of a modal area: where and when (ImGui's click time), so
    // that a drag from it can still be told apart after the area closed on that press.
    struct BackdropPress {
        Vec2 origin;
        double time = 0;
        bool drag_reported = false;
    };
    std::optional<BackdropPress>& backdrop_press() { return backdrop_press_; }

    void set_cursor(CursorIcon icon) { cursor_ = icon; }
    // The shape asked for in this frame (or the last one, between frames).
    CursorIcon cursor() const { return cursor_; }

    // Commands and queries go to the viewport being drawn: the main window,
    // or inside show_viewport_immediate's body the child viewport.
    void send_viewport_command(ViewportCommand command) { commands_.push_back(command); }
    // Gives the window this title once the frame ends.
    void set_title(std::string title) { title_ = std::move(title); }
    const ViewportInfo& viewport() const { return viewport_; }
    // Moves the top left corner of the viewport's inside to this place on the screen (points).
    void send_viewport_position(Vec2 position) { position_command_ = position; }
    // Resizes the viewport's inside (points).
    void send_viewport_inner_size(Vec2 size) { size_command_ = size; }
    // Sets the window's opacity, 0 (invisible) to 1, once the frame ends; it
    // takes effect where a compositing manager draws the windows.
    void send_viewport_opacity(float opacity) { opacity_command_ = opacity; }
    // 0 for the main window, else the child viewport being drawn.
    ViewportId viewport_id() const { return viewport_id_; }

    // Shows the child viewport `id` with these options in this frame and runs
    // `body` to draw it: inside, the current interface is the viewport's own
    // (its own input, hover and focus; the fonts and GPU textures of the main
    // window), with one full-size window open for Ui::in_window. Call it from
    // `ui`, in every frame that the viewport is to stay; once a frame does not,
    // the window closes. Its close request is `viewport().close_requested`
    // inside the body; CancelClose there keeps it. A window that cannot be
    // opened draws nothing.
    void show_viewport_immediate(ViewportId id, const ViewportOptions& options, const std::function<void(Context&)>& body);

    std::uint64_t frame_number() const { return frame_number_; }

    // What the widgets of this frame told about themselves for assistive
    // technology, in drawing order; emptied when a frame starts, so between
    // frames it holds the last frame's.
    void record_access(AccessInfo info) { access_.push_back(std::move(info)); }
    const std::vector<AccessInfo>& access_records() const { return access_; }
    // The label and button texts of the frame that ran past the right edge of the
    // area they were laid out in, and so were shown cut without an ellipsis.
    const std::vector<std::string>& cut_texts() const { return cut_texts_; }
    void note_cut_text(std::string text) { cut_texts_.push_back(std::move(text)); }
    // The label and button texts the frame laid out, cut or not, with their
    // rectangles in points, in drawing order.
    struct PlacedText {
        std::string text;
        Vec2 min, max;
    };
    const std::vector<PlacedText>& placed_texts() const { return placed_texts_; }
    void note_placed_text(PlacedText placed) { placed_texts_.push_back(std::move(placed)); }

    // The native textures the interface can draw, by identifier.
    TextureRegistry& textures() { return *textures_; }

    // Puts the text on the clipboard once the frame ends.
    void copy_text(std::string text) { copied_text_ = std::move(text); }

private:
    friend class Runtime;
    struct Shared {
        std::mutex mutex;
        std::optional<double> deadline;
        Clock clock;
        std::atomic<bool> wake_posted{false};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    struct TempValue {
        std::type_index type;
        std::shared_ptr<const void> value;
    };
    struct Temp {
        mutable std::shared_mutex mutex;
        std::map<std::string, TempValue, std::less<>> values;
        std::map<std::string, bool, std::less<>> flags;
    };
    std::shared_ptr<Temp> temp_ = std::make_shared<Temp>();
    RawInput input_;
    ViewportInfo viewport_;
    std::vector<ViewportCommand> commands_;
    std::optional<BackdropPress> backdrop_press_;
    std::optional<Vec2> position_command_, size_command_;
    std::optional<float> opacity_command_;
    ViewportId viewport_id_ = 0;
    Runtime* runtime_ = nullptr;
    float zoom_ = 1;
    bool zoom_changed_ = false;
    ThemePreference theme_preference_ = ThemePreference::System;
    DesktopLook desktop_;
    Style dark_style_ = default_style(true);
    Style light_style_ = default_style(false);
    FontDefinitions fonts_ = default_font_definitions();
    std::vector<FontId> font_sizes_{{13, kProportional}, {13, kMonospace}};
    bool fonts_changed_ = true;
    struct AtlasFont {
        ImFont* font = nullptr;
        float line_per_em = 1;  // the first font's line height in ems
    };
    std::map<FontId, AtlasFont> atlas_fonts_;
    const AtlasFont* atlas_font(const FontId& id) const;
    struct Animation {
        float value = 0;
        double time = 0;
    };
    std::map<std::uint32_t, Animation> animations_;
    std::map<std::uint32_t, bool> open_states_;
    std::array<float, 4> panel_space_{};
    CursorIcon cursor_ = CursorIcon::Default;
    std::vector<std::uint32_t> modals_, previous_modals_;
    KeyboardFocus keyboard_focus_;
    std::vector<AccessInfo> access_;
    std::vector<std::string> cut_texts_;
    std::vector<PlacedText> placed_texts_;
    std::uint64_t frame_number_ = 0;
    std::optional<std::string> copied_text_;
    std::optional<std::string> title_;
    std::shared_ptr<TextureRegistry> textures_ = std::make_shared<TextureRegistry>();
};

// Whether the calling thread is the process's main thread, the one the
// window and the hooks belong to.
bool on_main_thread();

// The application's hooks; all run on the main thread.
class App {
public:
    virtual ~App() = default;
    virtual void logic(Context&) {}
    virtual void ui(Context&) = 0;
    // Red, green, blue, alpha in 0..1.
    virtual std::array<float, 4> clear_color(const Context&) const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    virtual void save(Store&) {}
    virtual void raw_input_hook(Context&, RawInput&) {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
};

// What the creator is given: the context, the store (none without
// persistence) and the GPU context adopted from the window.
struct CreationContext {
    Context& ctx;
    Store* storage = nullptr;
    std::shared_ptr<platform::GpuContext> gpu;
};

using AppCreator = std::function<std::expected<std::unique_ptr<App>, std::string>(CreationContext&)>;

// Opens the window hidden, runs the creator and shows the window only once
// it has returned the application; runs frames until the window closes.
// An error when the window system, the GPU or the creator fails.
std::expected<void, std::string> run_native(const WindowOptions& options, const AppCreator& creator);
// Wakes a waiting run_native loop for a frame; from any thread.
void wake_native_loop();

}  // namespace orvo::ui::tk
