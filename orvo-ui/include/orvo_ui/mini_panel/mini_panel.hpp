#pragma once
// The mini panel: the small floating control window ("OrvoPlenk Mini") kept
// on screen while a recording is prepared or runs. What its control row
// shows and how wide it is, where the row, the camera square and the banner
// sit in the window, and the window's native side: found by title, placed
// so that the control row stays still while the layout changes and beside the
// recorded area where the desktop records every window, moved by its grip,
// with a tooltip window for the hovered control.
//
// Geometry inside the window is in toolkit points (top left, y down); native
// geometry is in screen points of the window layer (bottom left, y up).

#include "orvo_capture/target.hpp"
#include "orvo_platform/window_layer.hpp"
#include "orvo_ui/mini_panel/hover_hint.hpp"
#include "orvo_ui/mini_panel/self_view.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::ui::mini_panel {

inline constexpr const char* kMiniTitle = "OrvoPlenk Mini";
inline constexpr const char* kTooltipTitle = "OrvoPlenk Mini Tooltip";
inline constexpr float kRowHeight = 38;

struct Controls {
    struct Idle {
        bool close = false;
    };
    struct Countdown {
        std::string text;
    };
    struct Recording {
        std::string text;
    };
    struct Busy {
        std::string text;
    };
    std::variant<Idle, Countdown, Recording, Busy> state;

    // The row's width in points, rounded up to a whole point.
    float width(const tk::Ui& ui) const;
};

// Where the self view sits beside the controls.
enum class MiniCameraPosition : std::uint8_t { above = 0, below = 1, left = 2, right = 3 };

struct PanelLayout {
    std::optional<tk::Rect> camera;
    std::optional<tk::Rect> banner;
    tk::Vec2 size;
    tk::Rect controls;

    static PanelLayout make(bool self_view, MiniCameraPosition position, bool banner, tk::Vec2 row);
    friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

struct MiniPanel {
    struct Applied {
        platform::window_layer::Point size;
        platform::window_layer::Point anchor;
        friend bool operator==(const Applied&, const Applied&) = default;
    };

    std::optional<platform::window_layer::Point> grab;
    std::optional<platform::window_layer::Point> controls_origin;
    std::optional<self_view::SelfView> self_view;
    std::optional<std::string> tooltip;
    std::optional<std::uint32_t> window;
    std::optional<Applied> applied;
    // The origin last asked of the window manager, until the window shows it:
    // an older frame read meanwhile is not taken for a move by the user.
    std::optional<platform::window_layer::Point> requested;
    std::chrono::steady_clock::time_point requested_at;
    // The last move was not taken (the window manager does not have the window yet): it
    // is asked again on a later frame.
    bool move_pending = false;
    unsigned moves_refused = 0;
    // The recorded area the window was last moved out of (none: no such move asked).
    std::optional<platform::window_layer::Rect> kept_out;
    std::unique_ptr<platform::window_layer::Overlay> tooltip_window;

    // Finds, configures and positions the native window; once a frame. With a recorded
    // area, a window over it is moved out of it where a screen has room beside it.
    void place(platform::window_layer::Layer& layer, const PanelLayout& layout, float zoom,
               const std::optional<platform::window_layer::Rect>& recorded = std::nullopt);
    // Draws the grip at the start of the row and moves the window while it is dragged.
    void grip(platform::window_layer::Layer& layer, tk::Ui& row, HoverHint& hint);
    // The grip's move for this frame, from the pointer's screen position:
    // `pressed` the primary button is held on the grip, `dragged` it is being
    // dragged, `button_down` the primary button is down at all.
    void follow_grip(platform::window_layer::Layer& layer, bool pressed, bool dragged, bool button_down);
    // Shows the frame's hint in the tooltip window beside the pointer, or takes it away.
    void update_tooltip(platform::window_layer::Layer& layer, const HoverHint& hint);
    // The self view's feed for a camera (none: the default one), for a recording to share;
    // makes the self view when there is none and replaces it for another camera.
    capture::self_view::PreviewFeed preview_feed(const std::optional<std::string>& camera);
};

// Where a window of that size nearest to `desired` lies clear of `area` (12 points away
// from it) within a screen's visible part: beside the area on its own screen, or on
// another screen; none when no screen has room for it.
std::optional<platform::window_layer::Point> outside_of(const platform::window_layer::Rect& area, double width,
                                                        double height,
                                                        const std::vector<platform::window_layer::Screen>& screens,
                                                        platform::window_layer::Point desired);

// The record (record true) or stop button; true when clicked in this frame.
bool transport_action(tk::Ui& row, HoverHint& hint, bool record, bool enabled);

// Whether the target is one of the editor's own windows (false off the main thread).
bool is_own_window(const platform::window_layer::Layer& layer, const capture::CaptureTarget& target);

}  // namespace orvo::ui::mini_panel
