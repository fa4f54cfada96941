#pragma once
// The frame under the playhead taken out of the editor: saved as a PNG file
// the user names in a save dialog, or put on the clipboard as an image. Both
// use the frame exactly as the preview composes it, at the canvas size.

#include "orvo_ui/clip/clip.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"
#include "orvo_time/tick.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::ui::frame_export {

inline constexpr Text kDialogTitle{"Зберегти кадр як PNG…", "Save frame as PNG…"};
inline constexpr Text kChooseExtension{"Виберіть файл .{}", "Choose a .{} file"};
inline constexpr Text kCopied{"Кадр скопійовано", "Frame copied"};

// "{name} - {time}.png": the display name without its trailing ".orvoplenk"
// endings and with slashes, colons and backslashes as "-"; the time as
// "01-05.250" (minutes, seconds, milliseconds).
std::string suggested_name(std::string_view display_name, Tick time);

// The save dialog: the suggested name in the export folder when one is set,
// else in the folder that holds the project folder, else bare.
platform::FileDialogRequest save_request(const std::string& suggested,
                                         const std::optional<std::filesystem::path>& export_folder,
                                         const std::optional<std::filesystem::path>& project_folder);

// Where a chosen path is written: a name without extension gets ".png" and
// never replaces a file (the dialog confirmed no overwrite of that name); a
// name with the extension replaces one. Any extension but png (in any case)
// is refused.
struct Target {
    std::filesystem::path path;
    bool replace = false;
    friend bool operator==(const Target&, const Target&) = default;
};
std::expected<Target, core::AppError> target(const std::filesystem::path& chosen);

// Saving the frame: the dialog for the suggested name at the clip's source
// time in the source view, else its output time; then the frame as the file
// chosen. The path written, or none when the user cancelled. The caller has
// stopped playback and shows `orvo_i18n::frame_saved` of the path.
std::expected<std::optional<std::filesystem::path>, core::AppError> save_png(
    clip::Clip& clip, platform::FileDialog& dialog, const std::optional<std::filesystem::path>& export_folder,
    const std::optional<std::filesystem::path>& project_folder);

// The frame as an image/png on the clipboard; playback is not touched. The
// caller shows kCopied.
std::expected<void, core::AppError> copy(clip::Clip& clip);

}  // namespace orvo::ui::frame_export
