#pragma once
// Exporting the open project: the export sheet (format, quality, size, rate,
// the review page's options and links, the output size, length and size
// estimate), the four choice controls the settings dialog reuses, the bar of
// an open review session, and the export job: the save dialog, the worker
// "orvo-export" that writes an MP4, a GIF, a review page or an HTML guide,
// its progress row with Cancel, and the poll that hands the result back.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/export.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_share/page.hpp"
#include "orvo_share/review_server.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::ui::export_ {

// ---- Choice controls -------------------------------------------------------

// The quantizer choices in list order; none is the standard quality.
inline constexpr std::uint8_t kSmallerFileQp = 26;
inline constexpr std::uint8_t kHighDetailQp = 13;
// Longest edges offered after the original size.
inline constexpr std::uint32_t kLongEdges[] = {640, 1280, 1920, 2560, 3840};
// Frame rates offered after the automatic entry; GIF leaves out those above kGifMaxFps.
inline constexpr std::uint8_t kRates[] = {10, 15, 24, 25, 30, 50, 60};
inline constexpr std::uint8_t kGifMaxFps = 50;

// The panel's frame-rate byte (0: automatic) of the options, and back.
std::uint8_t fps_byte(const encode::ExportOptions& options);
void set_fps_byte(encode::ExportOptions& options, std::uint8_t fps);

// The labels the closed fields show.
std::string quality_label(std::optional<std::uint8_t> qp);
std::string size_label(std::optional<std::uint32_t> long_edge);
std::string rate_label(bool gif, std::uint8_t fps);

// Chooses GIF or MP4: GIF above 50 frames per second falls back to automatic.
void choose_gif(bool gif, encode::ExportOptions& options);

// The drop-downs, prepared by the caller (design::select_field); each returns the drop-down's response.
tk::Response quality_control(tk::Ui& ui, tk::ComboBox& combo, encode::ExportOptions& options);
tk::Response size_control(tk::Ui& ui, tk::ComboBox& combo, std::optional<std::uint32_t>& long_edge);
tk::Response rate_control(tk::Ui& ui, tk::ComboBox& combo, bool gif, std::uint8_t& fps);
// The two buttons "MP4" and "GIF" of the settings dialog.
void format_control(tk::Ui& ui, encode::ExportFormat& format, encode::ExportOptions& options);
// The sheet's format row, the quality field (not for GIF) and the size and rate fields.
void output_controls(tk::Ui& ui, bool& gif, encode::ExportOptions& options, bool& review);

// "MM:SS.mmm" of a duration, minutes not wrapped at 60; negative is 0.
std::string duration_text(Tick duration);

// ---- The running job -------------------------------------------------------

// What the worker ends with: the success message or the error's chain.
using Outcome = std::expected<std::string, std::string>;

// Where the result of a worker waits for the poll.
struct Finish {
    std::atomic<bool> done{false};
    std::optional<Outcome> outcome;  // none: the worker stopped without one
};

struct Job {
    std::filesystem::path output;
    std::shared_ptr<std::atomic<std::uint8_t>> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::thread worker;
    std::shared_ptr<Finish> finish;
    bool close_after_finish = false;
    std::uint8_t sharing = 2;  // 0 loopback review, 1 local network review, 2 a movie or guide
    bool without_chooser = false;  // the desktop has no file chooser: the output is the default place

    Job() = default;
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& other) noexcept;
    // Cancels and waits for the worker of a job that was never polled to its end.
    ~Job();
    bool finished() const { return finish && finish->done.load(std::memory_order_acquire); }
};

enum class Kind : std::uint8_t { mp4, gif, review, guide };
std::string_view extension(Kind kind);

// Everything the worker needs, taken at the request: later edits do not reach it.
struct Request {
    std::shared_ptr<const core::timeline::Project> project;
    std::filesystem::path output;
    std::filesystem::path folder;  // the project's, which a movie error names; may be empty
    std::string title;
    std::vector<share::Resource> resources;
    bool feedback = true;
    std::shared_ptr<std::atomic<std::uint8_t>> progress = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    encode::ExportOptions options;
    core::UniqueFd screen;
    bool review = false;
    bool english = false;
    bool guide = false;
};

// The worker's whole work on the calling thread.
Outcome run(Request request);
// The same on the thread "orvo-export".
std::expected<Job, std::string> spawn(Request request, std::uint8_t sharing);

// What the editor holds of the open project for a start.
struct Source {
    const core::timeline::Project* project = nullptr;  // none: no open project
    std::optional<std::filesystem::path> folder;        // the project folder
    int screen_fd = -1;                                 // the screen movie; -1: none
    std::optional<std::filesystem::path> export_folder; // of the settings
};

// What a poll asks of the editor.
struct Polled {
    std::optional<std::string> status;  // set when the job ended
    bool close_window = false;          // ask the window to close again
    bool repaint_soon = false;          // the worker still runs: repaint after 150 ms
};

// ---- The panel state -------------------------------------------------------

struct Export {
    std::vector<share::Resource> resources;
    bool allow_feedback = true;
    std::optional<std::filesystem::path> last_output;
    std::optional<Job> job;
    std::optional<share::Session> session;
    encode::ExportOptions options;
    bool open = false;
    bool gif = false;
    bool review = false;
    bool share_on_network = false;
    bool list_was_open = false;  // a drop-down list of the sheet was open in the last frame

    // Opening with the Export command: the settings' defaults, review off.
    void show(encode::ExportFormat format, const encode::ExportOptions& defaults);
    // A new project in the editor: the sheet closed and the review choices reset; a running job stays.
    void reset_for_project();

    // Draws the sheet while open; true in the frame of a click on the primary button.
    // count_source_frames gives the recorded frames the edit keeps (for the estimate).
    bool settings(tk::Context& ctx, std::uint32_t canvas_width, std::uint32_t canvas_height,
                  std::uint32_t source_width, std::uint32_t source_height, const core::timeline::Project& project,
                  const std::function<std::uint64_t()>& count_source_frames);
    // The review page options; whether every link is valid.
    bool review_controls(tk::Ui& ui);
    // The bar of an open review session at the bottom of the window; nothing without one.
    void session_panel(tk::Context& ctx);

    // Asks for the destination and starts the worker: true when a job runs now (the caller then
    // empties its status, stops playback and repaints), false when the user cancelled the
    // dialog; the status message on failure. On a desktop without any file chooser the output
    // is the proposed one (the export folder, else the project's, with the default name), and the
    // status at the end says so and where the file went.
    std::expected<bool, std::string> start(bool guide, const Source& source, platform::FileDialog& dialog);
    // The row "Export", the progress bar and Cancel, while a job exists.
    void progress_row(tk::Ui& ui);
    // Once a frame while a job exists; close_requested: the user asked to close the window
    // in this frame (the caller holds the close back).
    Polled poll(bool close_requested);
};

}  // namespace orvo::ui::export_
