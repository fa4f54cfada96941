#pragma once
// Style presets: the look of a project's canvas (aspect, screen size,
// backdrop, corner radius, pointer, click marks) and its main camera
// overlay's shape, place and size, kept in a small JSON file ending in
// ".orvostyle" so that one look can be put on other projects.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_core/style.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::ui::presets {

using core::AppError;
using Result = std::expected<void, AppError>;

// The file's record, its members in file order.
struct Preset {
    std::uint8_t version = 1;
    core::AspectRatio aspect = core::AspectRatio::original;
    std::uint8_t screen_percent = 90;
    core::Backdrop background = core::Backdrop::solid;
    core::Rgb rgb{};
    std::uint16_t radius = 0;
    std::optional<core::SharedText> wallpaper;  // with the image backdrop only
    core::CursorStyle cursor;
    bool click_labels = false;
    bool click_ripples = false;
    bool camera_circle = true;
    core::Point camera_position{1.0, 1.0};
    double camera_size = 0.26;

    friend bool operator==(const Preset&, const Preset&) = default;
};

ORVO_JSON_CODEC(Preset);

inline constexpr std::size_t kMaxPresetBytes = 524'288;
inline constexpr std::string_view kSuggestedName = "OrvoPlenk.orvostyle";

// The preset of a style; the picture only with the image backdrop.
Preset from_style(const core::Style& style);
// The file text: two-space indentation, no line feed after the closing brace.
std::expected<std::string, AppError> to_text(const Preset& preset);
// The record from a file text (the JSON reader's errors), not yet checked.
std::expected<Preset, AppError> parse(std::string_view text);
// The value rules, the first broken one reported.
Result check(const Preset& preset);
// The style with the preset's members put in; everything else of `style` kept.
core::Style applied(const core::Style& style, const Preset& preset);

// Writes the style's preset to `path` through a temporary file in its folder.
Result save(const std::filesystem::path& path, const core::Style& style);
// Reads, parses and checks the file at `path`.
std::expected<Preset, AppError> load(const std::filesystem::path& path);

// The two actions as the buttons run them: a file dialog, then the work;
// a cancelled dialog does nothing.
Result save_with_dialog(clip::Clip& clip, platform::FileDialog& dialog);
Result apply_with_dialog(clip::Clip& clip, platform::FileDialog& dialog);

// The row "Save style preset…" / "Apply style preset…"; runs the clicked action in this frame.
Result controls(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog);

}  // namespace orvo::ui::presets
