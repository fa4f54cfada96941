#pragma once
// The mini panel's window: a child viewport of the editor window that never
// takes the focus and stays above other windows, holding the live guide,
// and the control row; what its controls asked for in a frame, and whether
// the window manager's close request is taken (idle without the set-up
// sheet) or refused.

#include "orvo_capture/session_control.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_ui/mini_panel/hover_hint.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/onboarding/live.hpp"

#include <functional>

namespace orvo::ui::mini_panel {

// One identity for every frame, so the native window persists while shown.
inline constexpr tk::ViewportId kMiniViewport = 0x4f72766f4d696e69;

inline constexpr Text kCloseMini{"Закрити мініпанель", "Close mini panel"};
inline constexpr Text kCancelCountdown{"Скасувати відлік", "Cancel countdown"};
inline constexpr Text kZoomToRegion{"Наблизити область", "Zoom to region"};
inline constexpr Text kFullFrame{"Повернути весь кадр", "Return to full frame"};

// The running recording as the elapsed-time row shows it.
struct RecordingRow {
    capture::session::Phase::Kind phase = capture::session::Phase::Starting;
    std::string recording_hint;  // the label's hint while recording
    bool live_zoom = false;      // the recording has live zoom
    bool zoomed = false;         // a zoom is applied
    bool zoom_area = false;      // the live zoom knows the capture rectangle
    // Draws the pause or resume button, which acts on the session by itself.
    std::function<void(tk::Ui&, HoverHint&)> pause_button;
};

struct WindowInputs {
    PanelLayout layout;
    Controls controls{Controls::Idle{false}};
    bool sheet_open = false;
    bool may_record = false;
    bool stopping = false;  // the session is saving: stop is disabled
    const onboarding::live::LiveGuide* guide = nullptr;
    std::optional<RecordingRow> recording;       // with the elapsed-time controls
    core::CameraBackground camera_background;   // for the self view in the layout's camera square
    // Where the recording's picture comes from on the screen when the panel is not left out
    // of it by the capture itself (screen points); the panel keeps out of it.
    std::optional<platform::window_layer::Rect> recorded_area;
};

struct WindowOutputs {
    bool next_step = false;
    bool record_or_stop = false;
    bool live_zoom = false;
    bool open_editor = false;
    bool close = false;
};

tk::ViewportOptions window_options(const PanelLayout& layout);

// Shows the window for this frame: placed, its body drawn, the hover hint
// handed to the tooltip, a close request taken or refused.
WindowOutputs show_window(tk::Context& ctx, MiniPanel& panel, platform::window_layer::Layer& layer, const WindowInputs& in);

}  // namespace orvo::ui::mini_panel
