#pragma once
// The per-user settings: the records of settings.json, where the file lives,
// its lock, reading with the size limit and the checks, the crash-safe
// writing, and the two savers that merge this editor's changes into the
// file as it is now.

#include "orvo_capture/devices.hpp"
#include "orvo_core/app_error.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/export.hpp"
#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/capture_setup/source_choices.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvo::ui {

enum class MiniCameraPosition : std::uint8_t { above, below, left, right };
ORVO_JSON_CODEC(MiniCameraPosition);

// The recording options of settings that have no "devices" object at all:
// every input, hiding the controls and live drawing on.
capture::Devices builtin_devices();

// The choices of the last recording, kept flat among the capture keys.
struct RecordingOptions {
    capture_setup::SourceChoices sources;
    capture::Devices devices = builtin_devices();
    std::optional<bool> recording_self_view;  // none: not chosen (shown as on)
    capture_setup::Mode mode = capture_setup::Mode::display;
    std::optional<std::uint64_t> limit;  // seconds until the recording stops by itself
    std::uint64_t start_delay = 0;       // seconds of countdown

    friend bool operator==(const RecordingOptions&, const RecordingOptions&) = default;
};

struct CaptureDefaults {
    std::optional<std::filesystem::path> folder;  // none: the standard recordings folder
    bool shortcut_display_under_pointer = false;
    RecordingOptions recording;

    friend bool operator==(const CaptureDefaults&, const CaptureDefaults&) = default;

    // The folder for a new recording. A saved folder must be an existing
    // absolute folder and is never created; the standard one (the videos
    // folder plus "OrvoPlenk") is created with its parents.
    std::expected<std::filesystem::path, core::AppError> directory() const;
    // The same folder when it exists already; nothing is created.
    std::optional<std::filesystem::path> existing_directory() const;
    // The text that names the recordings folder: the saved folder, or the
    // standard one with a leading home folder written "~".
    std::string folder_label() const;
};

struct ExportDefaults {
    std::optional<std::filesystem::path> folder;  // none: beside the project
    encode::ExportFormat format = encode::ExportFormat::mp4;
    encode::ExportOptions options;

    friend bool operator==(const ExportDefaults&, const ExportDefaults&) = default;
};

// Puts a Defaults into effect in the running editor; may fail.
using ApplySettings = std::function<std::expected<void, core::AppError>(const struct Defaults&)>;

struct Defaults {
    Bindings shortcuts;
    bool mini_self_view = false;
    MiniCameraPosition mini_camera_position = MiniCameraPosition::above;
    CaptureDefaults capture;
    ExportDefaults export_;

    friend bool operator==(const Defaults&, const Defaults&) = default;

    // settings.json in the application's storage folder.
    static std::expected<std::filesystem::path, core::AppError> file();
    // Takes the exclusive lock on ".settings.lock" beside the file, waiting
    // while another holder keeps it (the folder is created first); closing
    // the handle releases it.
    static std::expected<core::UniqueFd, core::AppError> lock(const std::filesystem::path& path);
    // The checked settings of the file; the built-in ones when it does not exist.
    static std::expected<Defaults, core::AppError> read(const std::filesystem::path& path);
    static std::expected<Defaults, core::AppError> load();

    // Nothing, or the first failed rule.
    std::expected<void, core::AppError> validate() const;
    // Checks, then replaces the file in one step with the pretty-printed settings.
    std::expected<void, core::AppError> persist(const std::filesystem::path& path) const;

    // Saves these edited settings from the settings dialog: under the lock,
    // this editor's changes since the baseline are merged into the file as
    // it is now; the merged settings are checked, put into effect with
    // apply and written. Gives the saved settings. A failed write puts the
    // baseline back into effect.
    std::expected<Defaults, core::AppError> save_applying(const std::filesystem::path& path,
                                                          const Defaults& baseline, const ApplySettings& apply) const;

    // Keeps the options of a recording just started: nothing happens when
    // they equal the remembered ones; otherwise the changes are merged into
    // the file's recording options under the lock and the file is written.
    // On success the remembered options become a copy of next.
    static std::expected<void, core::AppError> remember_recording(RecordingOptions& remembered,
                                                                  const RecordingOptions& next);
    static std::expected<void, core::AppError> remember_recording_at(const std::filesystem::path& path,
                                                                     RecordingOptions& remembered,
                                                                     const RecordingOptions& next);
};

// The three-way merge of the savers: target (the file's value) takes the
// keys that after changed relative to before; nested objects of the
// settings are merged key by key, every other value is replaced whole.
namespace merge_changes {
void apply(const core::json::Value& before, const core::json::Value& after, core::json::Value& target);
}

}  // namespace orvo::ui
