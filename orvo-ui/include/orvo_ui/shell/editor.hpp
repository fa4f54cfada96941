#pragma once
// The one `Editor` of a run: every piece of state of the running editor, its
// start-up in a fixed order, the application hooks the toolkit calls on the
// main thread, command dispatch and navigation, opening and saving projects,
// the frame logic and the frame drawing with the home screen.

#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/display_overlay/region_guide.hpp"
#include "orvo_ui/editor_window/editor_window.hpp"
#include "orvo_ui/export/export.hpp"
#include "orvo_ui/global_record.hpp"
#include "orvo_ui/bindings/reference.hpp"
#include "orvo_ui/window_menu/window_menu.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_share/review_server.hpp"
#include "orvo_ui/permissions/permissions.hpp"
#include "orvo_ui/settings/dialog.hpp"
#include "orvo_ui/playback/playback.hpp"
#include "orvo_ui/preferences.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/shell/commands.hpp"
#include "orvo_ui/shell/header.hpp"
#include "orvo_ui/shell/mcp_help.hpp"
#include "orvo_ui/shell/onboarding.hpp"
#include "orvo_ui/shell/palette.hpp"
#include "orvo_ui/shell/recording.hpp"
#include "orvo_ui/shell/recovery.hpp"
#include "orvo_ui/shell/session_end.hpp"
#include "orvo_ui/shell/updates.hpp"
#include "orvo_ui/status_item/status_item.hpp"
#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voiceover/take.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/app_storage.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <thread>
#include <vector>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvo::ui::shell {

using core::AppError;
using Result = std::expected<void, AppError>;

using playback::Playback;

// An opened project that is not installed yet.
struct LocalClip {
    clip::Clip clip;
    std::filesystem::path folder;  // canonical
    core::UniqueFd screen;         // the screen movie; the clip reads a duplicate

    // Steps 1-5 of opening, which may run on any thread: the loaded project,
    // its display name and canonical folder, the camera and screen sources.
    struct Loaded {
        std::string name;
        core::timeline::Project project;
        std::filesystem::path folder;
        core::UniqueFd screen;
        std::unique_ptr<clip::ByteSource> screen_source;
        std::unique_ptr<clip::ByteSource> camera_source;
    };
    static std::expected<Loaded, AppError> load(const std::filesystem::path& path);
    // Step 6, on the GUI thread: the edit session.
    static std::expected<LocalClip, AppError> finish(Loaded loaded, const clip::RenderHost& render);
    static std::expected<LocalClip, AppError> open(const std::filesystem::path& path, const clip::RenderHost& render);
};

// A background job that prepares a project to open (an imported movie, a
// stitched project): its thread does the blocking part of opening and the
// GUI thread finishes the session once the thread is done.
struct LoadingJob {
    struct State {
        std::atomic<bool> done{false};
        bool panicked = false;
        std::optional<std::expected<LocalClip::Loaded, AppError>> result;
    };
    std::shared_ptr<State> state;
    std::thread thread;

    // Starts the job on a thread of this name; `work` may throw.
    static std::expected<LoadingJob, AppError> start(std::string name,
                                                     std::function<std::expected<LocalClip::Loaded, AppError>()> work);
    LoadingJob() = default;
    LoadingJob(LoadingJob&&) noexcept = default;
    LoadingJob& operator=(LoadingJob&& other) noexcept;
    ~LoadingJob();
    bool finished() const { return state && state->done.load(std::memory_order_acquire); }
};

// The stitch dialog's list holds at most this many project folders.
inline constexpr std::size_t kStitchLimit = 64;
// The list after appending picked folders in order, duplicates kept, cut at the limit.
void append_stitch_folders(std::vector<std::filesystem::path>& list, const std::vector<std::filesystem::path>& picked);

// What the start-up is given besides the creation context; tests put a
// simulated updater and a scripted file dialog in.
struct EditorServices {
    UpdateGuard updates = UpdateGuard::not_configured();
    std::unique_ptr<platform::FileDialog> dialog;  // none: zenity
    // The user defaults' folder; none: the storage folder.
    std::optional<std::filesystem::path> defaults_folder;
    // The recovery drafts' clock (seconds, monotonic); none: the steady clock.
    recovery::Recovery::Clock recovery_clock;
    // Where the permission states come from; none: the capture engine's.
    std::shared_ptr<permissions::AccessSource> access;
    // How the settings dialog lists microphones and cameras.
    settings::DeviceListers device_listers;
    // The desktop's hot keys behind the record shortcut.
    HotKeyManagerFactory hot_keys = session_hot_keys;
    // The program's path the browser studio is found beside; empty: /proc/self/exe.
    std::filesystem::path executable;
    // The editor program whose fresh copy reports the grants with --check-recording-access;
    // empty: no fresh copy is asked (a host that is not the editor program, such as a test,
    // would run itself again).
    std::filesystem::path recording_access_program;
};

// Where the last home screen frame placed its parts, in points.
struct HomeGeometry {
    float top_space = 0;
    float column_width = 0;
    float content_width = 0;
    tk::Rect record_button;
    tk::Rect open_button;
    std::optional<tk::Rect> clear_button;  // none without recent projects
    std::vector<tk::Rect> recent_rows;
    std::vector<std::string> recent_names;
};

// Repaint requests from worker threads (thumbnails, waveforms), passed on to
// the interface only while the editor that handed them out exists.
class RepaintRelay {
public:
    RepaintRelay() = default;
    RepaintRelay(RepaintRelay&&) noexcept = default;
    RepaintRelay& operator=(RepaintRelay&&) noexcept = default;
    ~RepaintRelay() { point_at(nullptr); }

    void point_at(tk::Context* ctx) {
        if (!target_) return;
        std::lock_guard lock(target_->mutex);
        target_->ctx = ctx;
    }
    // A request callable from any thread; a no-op once the relay is gone.
    std::function<void()> handle() const {
        return [target = target_] {
            if (!target) return;
            std::lock_guard lock(target->mutex);
            if (target->ctx) target->ctx->request_repaint();
        };
    }

private:
    struct Target {
        std::mutex mutex;
        tk::Context* ctx = nullptr;
    };
    std::shared_ptr<Target> target_ = std::make_shared<Target>();
};

// What the frame hands the header, and the command it chose.
struct HeaderPanel {
    float top_inset = 0;
    float left_inset = 0;
    bool project_open = false;
    bool compact = false;  // narrower than 760 points
    std::optional<Command> command;
};

// Where the last header placed its parts, in points, and what it showed.
struct HeaderGeometry {
    tk::Rect menu_button;
    bool menu_open = false;
    float menu_min_width = 0;
    float menu_item_spacing = 0;  // inside the open menu
    header::MenuConfig menu_config;
    header::MenuGeometry menu;
    std::optional<tk::Rect> export_button, record_button, record_at_end_button, save_button, inspector_button;
    std::optional<tk::Rect> shortcuts_button;
    std::optional<tk::Rect> title_box, title_label;
    std::string record_hover;
    std::string title, title_hover;
};

// Where the last editing-screen frame placed its parts, in points, and what it decided.
struct EditorGeometry {
    tk::Rect timeline, inspector, sheet, element_toolbar, canvas_area, canvas;
    tk::Rect go_to_start, previous_frame, play, next_frame, record_voiceover, time_field;
    tk::Rect collapse_inspector, add_audio_track;
    bool record_voiceover_enabled = false;
    bool add_audio_track_enabled = false;
    std::string time_text;
    // A voice-over take asked for in the frame: (0, _) a new track, (1, i) over track i.
    std::optional<std::pair<int, std::size_t>> voiceover_request;
};

class Editor final : public tk::App {
public:
    // The start-up; a failure leaves no editor.
    static std::expected<std::unique_ptr<Editor>, AppError> create(tk::CreationContext& cc, EditorServices services = {});

    // Loads and installs the project folder; its load error unchanged.
    Result open(const std::filesystem::path& folder);

    // ---- Hooks.
    void logic(tk::Context& ctx) override;
    void ui(tk::Context& ctx) override;
    std::array<float, 4> clear_color(const tk::Context& ctx) const override;
    void save(tk::Store& store) override;
    void raw_input_hook(tk::Context& ctx, tk::RawInput& input) override;

    // ---- Commands and navigation.
    Result run(Command c);
    bool enabled(Command c) const;
    bool modal_open() const;
    Result navigate(Destination d);
    Result go(Destination d);
    // A sender of the command channel that asks for a repaint after each send (the menus' end).
    CommandChannel::Sender command_sender() const;

    // ---- Projects.
    void install_local_clip(LocalClip local);
    Result save_project();
    std::optional<std::filesystem::path> pick_project_folder();

    // ---- Recording.
    // Opens the set-up sheet, or stops the running recording.
    Result toggle_recording();
    Result begin_request(capture_setup::RecordingRequest request);
    Result start_recording(capture_setup::RecordingRequest request);
    // The stop (or cancel-countdown) button while a recording exists; whether it was clicked.
    bool record_button(tk::Ui& ui);
    // Once a frame: the running recording's close requests and its result.
    void poll_recording(tk::Context& ctx);
    // What the status item shows of the running recording: its phase, countdown and
    // elapsed time, and while it is being opened whether it is added to the open project.
    std::optional<status_item::Recording> status_item_recording() const;
    // The session ends (a signal): a running recording is stopped and published, unsaved edits
    // are written to their draft at once, and the window closes without asking.
    void end_with_session(tk::Context& ctx);
    // The presses of the system-wide record shortcut since the last frame: they stop a
    // running recording, start a ready set-up sheet, or start (and a second one
    // cancels) the quick start that records the saved source without the sheet.
    void global_record_toggle();
    // Once a frame after the presses: the quick start's request, started or
    // left to the unsaved-changes prompt; its error opens the set-up sheet.
    void poll_quick_start(tk::Context& ctx);
    // Shows, moves or hides the region guide for the region the recording or
    // the set-up sheet records.
    void sync_region_guide();
    // Whether the target is one of the editor's own windows (the main or the mini panel's).
    bool records_own_window(const capture::CaptureTarget& target);
    // Once a frame while the set-up sheet is open: the sheet and what it asks for.
    void setup_frame(tk::Context& ctx);
    // ---- Update guard.
    bool safe_to_restart(const tk::Context& ctx) const;

    // ---- Drawing.
    Result home(tk::Ui& ui);
    // The header row inside the header panel; chooses at most one command.
    void header(tk::Ui& ui, HeaderPanel& panel);
    // The dialogs that stand between the user and the project, and the palette
    // and MCP set-up they host; drawn before the screen.
    Result document_modal(tk::Context& ctx);
    Result conflict_dialog(tk::Context& ctx);
    Result unsaved_prompt(tk::Context& ctx);
    Result stitch_dialog(tk::Context& ctx);
    // The settings dialog while it is open, and what its Apply or Cancel does.
    void settings_sheet(tk::Context& ctx);
    // The recovery offer of the last pending draft, and what its answer does.
    void offer_draft(tk::Context& ctx);
    enum class OfferAnswer : std::uint8_t { Restore, Later, Delete };
    Result answer_offer(OfferAnswer answer);
    // The offer of the last recording found cut short at start (a crash, a kill), and what
    // its answer does: Restore publishes it as a new project and opens it, Delete removes it.
    void offer_take(tk::Context& ctx);
    Result answer_take_offer(OfferAnswer answer);
    // The two dialogs of a movie import, then its job.
    Result import_movie();
    // A dialog's header and a line of its body; both keep their texts in `dialog_texts`.
    bool sheet_header(tk::Ui& ui, std::uint16_t icon, const Text& title, bool closable, const std::string& name);
    tk::Response sheet_label(tk::Ui& ui, const std::string& line, std::optional<tk::FontId> font = {});
    // Starts an opening job in `loading`, replacing any earlier one.
    Result start_loading(std::string thread_name, std::function<std::expected<LocalClip::Loaded, AppError>()> work);

    // The tour's editing steps without an open project: opens the tour's
    // practice project, or creates and opens a sample project in the
    // recordings folder (hiding the tour when that fails); keeps the tour's
    // project equal to the open one.
    void tour_practice_project();
    // Serves the browser studio (once a run) and opens its recording page.
    Result open_browser_studio();
    // The mini panel's window while something keeps it shown, and what its controls ask.
    void show_mini_panel(tk::Context& ctx);
    // The record shortcut's zoom-escape key, armed exactly while the recording is zoomed in.
    void sync_zoom_escape();
    // The mini panel's controls for this moment: idle, the countdown, the elapsed time or a status.
    mini_panel::Controls mini_controls() const;
    // The window layer the mini panel and live zoom are placed through, opened on first use;
    // null without a display server.
    platform::window_layer::Layer* layer();
    // The live-zoom window, made once at start-up.
    void start_live_zoom();
    // The self-view feed and the live-zoom panel of a recording about to start.
    RecordingPanels recording_panels(const capture_setup::RecordingRequest& request);

    // The editing screen of the open clip in the space the panels left.
    Result editing_screen(tk::Context& ctx, bool narrow);
    // What a standard item of the menu bar stands for: the About sheet, hiding
    // and minimising, zooming the window, full screen.
    void standard_item(tk::Context& ctx, window_menu::Standard item);

    // ---- Export, frame export and voice-over.
    // The export sheet's request: the destination dialog, the checks and the job's start.
    Result export_request(bool guide);
    // The frame under the playhead as a PNG file the user names.
    Result save_frame_png();
    // Starts a take: a new track (none) or over audio track `rerecord`.
    Result begin_voiceover(std::optional<std::size_t> rerecord);
    // The frame logic's look at the running take; `close_requested`: the window was asked to close.
    void poll_voiceover(tk::Context& ctx, bool close_requested);
    // The screen that stands in for the editor while a take exists.
    Result voiceover_view(tk::Context& ctx);
    // What the error that ended a frame's drawing does: playback stops, a take stops (its
    // recording is still added), the error becomes the status.
    void frame_failed(const AppError& error);
    // The microphone recording a take; tests put a simulated one in.
    voiceover::Capture voiceover_capture = voiceover::input::capture;

    // ---- State, in reverse order of release (C++ destroys the last declared first).
    EditorGeometry editor_geometry;
    // The mini panel's window state and the window layer it is placed through
    // (opened on first use; the panel goes before the layer).
    std::unique_ptr<platform::window_layer::Layer> window_layer;
    // The live-zoom window made on the layer; taken down before the layer.
    struct ZoomWindowHold {
        bool started = false;
        ZoomWindowHold() = default;
        ZoomWindowHold(const ZoomWindowHold&) = delete;
        ZoomWindowHold& operator=(const ZoomWindowHold&) = delete;
        ~ZoomWindowHold();
    } zoom_window;
    mini_panel::MiniPanel mini;
    // The browser studio's server, from the first browser recording to the end of the run.
    std::optional<share::Session> studio;
    // The running program's path; empty: /proc/self/exe.
    std::filesystem::path executable_path;
    // The text being typed into the time field, and the frame the typing began in.
    std::optional<std::string> time_edit;
    std::uint64_t time_edit_started = 0;
    bool time_edit_focused = false;
    bool record_at_end_clicked = false;
    // Per-frame values the drawing decided, kept for reading.
    HomeGeometry home_geometry;
    HeaderGeometry header_geometry;
    // The buttons the dialogs drew in the last frame, by name ("unsaved.primary").
    std::map<std::string, tk::Rect> dialog_buttons;
    // The sheet ids of the dialogs drawn in the last frame.
    std::vector<std::string> dialogs_shown;
    // The texts the dialogs showed in the last frame: titles, body lines, button labels.
    std::vector<std::string> dialog_texts;
    // The modification time the recovery offer showed last.
    std::string offer_time;
    recovery::Recovery::Clock recovery_clock;
    bool compact_header = false;
    // Set when the editor itself asked the window to close in this frame.
    bool close_sent = false;
    // The status bar's buttons in the last frame that showed it.
    std::optional<tk::Rect> dismiss_button, reveal_button;
    // Where the spinner of a held-back frame was drawn; none in a normal frame.
    std::optional<tk::Vec2> spinner_center;
    tk::Store* store_ = nullptr;  // the toolkit's key-value store; none without persistence

    // The main window's zoom with its restore frame and the appearance it was given.
    editor_window::EditorWindow main_window;

    bool inspector_visible = true;
    bool language_changed = false;
    bool save_conflict = false;
    bool quit_confirmed = false;
    bool ending_with_session = false;
    std::uint64_t session_ends_seen = session_end_requests();  // the requests before this editor
    std::optional<bool> narrow_layout;

    // The export sheet, the running export job and the review session; its
    // last output is what the status bar's reveal button offers.
    export_::Export exporter;
    // The running voice-over take.
    std::optional<voiceover::Take> take;
    core::UniqueFd screen_handle;
    std::optional<std::filesystem::path> project_folder;
    std::string status;
    std::optional<Destination> pending_destination;
    // The capture set-up sheet while it is open; the running recording and the opening of what it recorded.
    std::optional<capture_setup::Setup> setup;
    std::unique_ptr<Recording> recording;
    std::optional<QuickStart> quick_start;
    // Cancelled quick starts whose threads have not finished yet; dropped once they have.
    std::vector<QuickStart> quick_starts_let_go;
    // The overlay that dims the screen around a recorded region.
    std::optional<display_overlay::RegionGuide> region_guide;
    std::optional<LoadingJob> recording_opening;
    std::string recording_message;
    std::optional<std::vector<std::filesystem::path>> stitch;
    std::optional<LoadingJob> loading;
    recovery::Recovery recovery;
    // The staging folders of recordings cut short in the recordings folder, found at start.
    std::vector<std::filesystem::path> interrupted_takes;
    std::optional<Palette> palette;
    // The open keyboard shortcut reference's sections.
    std::optional<std::vector<shortcuts::Group>> shortcut_groups;
    bool about_open = false;
    std::optional<mcp_help::Dialog> mcp_dialog;
    std::optional<settings::Dialog> settings_dialog;
    settings::DeviceListers device_listers;
    Tour tour;
    std::optional<platform::UserDefaults> user_defaults;  // none without a storage folder
    // The system-wide record shortcut; none when the desktop has no hot keys.
    std::unique_ptr<GlobalRecord> global_record;
    // The item in the desktop's tray; built at start.
    std::optional<status_item::StatusBar> status_item;
    std::optional<permissions::Permissions> permissions;
    Defaults defaults;
    Preferences preferences;
    // Where the Captions section looks for the recogniser and what its setup links open.
    captions::SpeechSetup speech;
    Playback playback;
    std::optional<clip::Clip> clip;
    tk::Context* ctx = nullptr;
    RepaintRelay repaint_relay;
    clip::RenderHost render_state;
    std::deque<std::filesystem::path> pending_documents;
    std::unique_ptr<platform::FileDialog> file_dialog;
    UpdateGuard updates = UpdateGuard::not_configured();
    CommandChannel commands;
    // The menu bar; its handler sends into `commands`.
    std::optional<window_menu::NativeMenu> native_menu;

private:
    Editor() = default;
    struct ScreenFrame;
    void transport_group(tk::Ui& row, ScreenFrame& f);
    void time_field(tk::Ui& row, ScreenFrame& f);
    Result timeline_panel(tk::Context& ctx, ScreenFrame& f);
    Result inspector_body(tk::Ui& ui, ScreenFrame& f);
    Result inspector_panel(tk::Context& ctx, ScreenFrame& f);
    Result inspector_sheet(tk::Context& ctx, ScreenFrame& f);
    Result preview_canvas(tk::Context& ctx, ScreenFrame& f, bool compact);
    Result element_toolbar(tk::Context& ctx);
    void drop_placement(tk::Context& ctx, ScreenFrame& f);
    void normal_screen(tk::Context& ctx, std::optional<AppError>& error);
    // Takes the session's finished thumbnails and waveforms; asks for another
    // frame while some are still coming.
    void update_media(tk::Context& ctx);
    // The status bar of this height whose lower edge is at `bottom`.
    void status_bar(tk::Context& ctx, float height, float bottom);
    bool text_focused() const;
    void finish_recording(std::optional<AppError> error, std::optional<LocalClip> opened, std::string message);
};

// The status message of an error: the message, then each cause after ": ".
std::string status_text(const AppError& error);

// The editor program's run: the toolkit with the editor's window options and
// the creator; `project` is opened once the editor is built.
std::expected<void, std::string> run_editor_program(const std::optional<std::string>& project);

}  // namespace orvo::ui::shell
