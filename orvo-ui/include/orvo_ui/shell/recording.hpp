#pragma once
// The editor's running screen recording: the capture session started from a
// request of the set-up sheet, the take folder of a recording added to the
// open project, and the texts and buttons that show and control it.

#include "orvo_capture/session.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_ui/capture_setup/setup.hpp"
#include "orvo_ui/live_zoom/zoom_panel.hpp"
#include "orvo_ui/mini_panel/hover_hint.hpp"
#include "orvo_ui/onboarding/live.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvo::ui::shell {

// A take recorded into a temporary folder inside the open project, to be appended to it.
struct AppendTarget {
    std::filesystem::path project;
    std::filesystem::path take;  // removed with the target unless kept
    core::Sha256Digest digest{};
    bool keep = false;

    AppendTarget() = default;
    AppendTarget(AppendTarget&& other) noexcept;
    AppendTarget& operator=(AppendTarget&& other) noexcept;
    AppendTarget(const AppendTarget&) = delete;
    AppendTarget& operator=(const AppendTarget&) = delete;
    ~AppendTarget();
};

// The audio tracks a project may hold.
inline constexpr std::size_t kMaxAudioTracks = 16;

// Makes the take folder "take-" and 6 random characters inside `project`.
std::expected<std::filesystem::path, core::AppError> make_take_folder(const std::filesystem::path& project);

// "Recording {}.orvoplenk" (or its Ukrainian form) for the local time now with milliseconds.
std::string bundle_name();

// What a recording shares with the mini panel: the self view's camera feed
// and the live-zoom panel with the state the session zooms by.
struct RecordingPanels {
    std::unique_ptr<capture::self_view::PreviewFeed> feed;  // none: no self view
    std::optional<live_zoom::ZoomPanel> zoom;
    std::optional<capture::live_zoom::LiveZoom> live_zoom;
};

struct Recording {
    std::string label;
    std::optional<AppendTarget> append;
    capture::CaptureTarget source;
    // The self view's feed outlives the session that reads it.
    std::unique_ptr<capture::self_view::PreviewFeed> self_view_feed;
    std::optional<std::string> camera_id;
    core::CameraBackground camera_background;
    // The tour's practice recording: the hints to try while it runs.
    std::optional<onboarding::live::LiveGuide> live_guide;
    std::optional<capture::session::Session> session;
    std::optional<live_zoom::ZoomPanel> zoom;
    bool appending = false;  // a take for the open project, from the start to the end
    bool close_requested = false;
    bool live_ink = false;
    // The desktop records every window (the screen-sharing portal) while the editor's are to be
    // hidden: the mini panel keeps out of the recorded area itself.
    bool panel_kept_out = false;
    bool minimized_for_recording = false;

    // The countdown, or the phase label and the elapsed time.
    std::string status() const;
    // Pause or resume; with the mini panel's hint a tool button whose text is the hint.
    void pause_button(tk::Ui& ui, mini_panel::HoverHint* hint = nullptr);
};

// The record shortcut's quick start: the request built from the saved options on
// its own thread. Destroying a handle waits for its thread; a cancelled start is
// kept aside until it finishes (Editor::quick_starts_let_go) so the GUI never waits.
struct QuickStart {
    struct State {
        std::atomic<bool> done{false};
        bool panicked = false;
        std::optional<std::expected<capture_setup::RecordingRequest, core::AppError>> result;
    };
    std::shared_ptr<State> state;
    std::thread thread;

    // Starts "orvo-global-record"; `work` may throw; `repaint` is called when it is done.
    static std::expected<QuickStart, core::AppError> start(
        std::function<std::expected<capture_setup::RecordingRequest, core::AppError>()> work,
        std::function<void()> repaint);
    QuickStart() = default;
    QuickStart(QuickStart&&) noexcept = default;
    QuickStart& operator=(QuickStart&& other) noexcept;
    QuickStart(const QuickStart&) = delete;
    QuickStart& operator=(const QuickStart&) = delete;
    ~QuickStart();
    bool finished() const { return state && state->done.load(std::memory_order_acquire); }
};

// "Recording in {} s" for whole seconds left.
std::string countdown_text(std::int64_t seconds);

}  // namespace orvo::ui::shell
