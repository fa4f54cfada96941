#pragma once
// The Background section of the inspector: the canvas backdrop (palette,
// solid colours, an imported picture), the canvas dimensions, the crop of
// the recording and the style presets. It edits a copy of the session's
// style and hands it back once a frame when something changed.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace orvo::ui::inspector {

using Result = std::expected<void, core::AppError>;

inline constexpr std::uint64_t kMaxBackgroundFileBytes = 33'554'432;  // 32 MiB

// The picture file at `path` as the stored wallpaper text: refused above
// 32 MiB before anything is read, then read, decoded, scaled and encoded.
std::expected<core::SharedText, core::AppError> read_background_image(const std::filesystem::path& path);

// The image file dialog, then read_background_image; none when the dialog was cancelled.
std::expected<std::optional<core::SharedText>, core::AppError> pick_background_image(platform::FileDialog& dialog);

// The section body.
Result background(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog);

}  // namespace orvo::ui::inspector
