#pragma once
// The Steps section of the inspector: guide steps found in the recording or
// added at the playhead, listed in the order of the edit, their texts and
// frame edited, deleted, copied as timestamps, saved as WebVTT chapters and
// handed to the shell for the HTML guide.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orvo::ui::guide {

using Result = std::expected<void, core::AppError>;

inline constexpr std::size_t kMaxSteps = 128;
inline constexpr std::size_t kMaxTitle = 160;  // Unicode scalar values
inline constexpr std::size_t kMaxNote = 2000;

// The text without control characters (below U+0020 and U+007F..U+009F; a
// note keeps its line feeds), cut to `limit` scalar values.
std::string cleaned(std::string_view text, bool keep_line_feeds, std::size_t limit);

// The chapter file proposed for a project folder: its name without every
// trailing ".orvoplenk", then ".vtt".
std::string chapters_file_name(std::string_view folder_name);

// One line per step of the edit order: timecode, a tab and the shown title.
std::string timestamps(const core::Manifest& manifest);

// The section body; `playing` is the preview playback's flag, `dialog` the host's file dialogs.
Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing, platform::FileDialog& dialog);

}  // namespace orvo::ui::guide
