#pragma once
// The element tool palette above the preview: twelve tools in a rounded strip
// (those that do not fit behind "More element tools"); choosing one arms it
// in the edit session, "Import GIF…" imports a GIF first. Also the three
// place-element commands that arm the redact, blur and spotlight tools.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/playback/playback.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/graphics.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace orvo::ui::elements::toolbar {

using placement::Placement;

// The strength of the blur tool that the palette and the place-element command arm.
inline constexpr std::uint8_t kBlurStrength = 55;

// One entry of the palette.
struct Insert {
    struct Select {};
    struct Shape {
        core::GraphicKind kind;
    };
    struct Text {};
    struct Gif {};
    std::variant<Select, Shape, Text, Gif> value;

    // Whether the entry is the armed tool.
    bool active(const std::optional<Placement>& armed) const;
};

struct Tool {
    design::Icon icon;
    Insert insert;
    orvo::Text label;
};
// The twelve tools in palette order.
std::span<const Tool> tools();

// Columns of the palette for an available width, 1 to 12, and the tools shown inline.
std::size_t columns(float width);
std::size_t inline_tools(std::size_t columns);

// The armed state of a shape kind, and of a new text block in the current language.
Placement armed(core::GraphicKind kind);
Placement armed_text();

// Whether the entry can be chosen now.
bool enabled(const Tool& tool, const clip::Clip& clip);

// A GIF file's bytes: at most 8 MiB and one byte, so that a larger file can be told apart.
inline constexpr std::size_t kGifReadLimit = 8 * 1024 * 1024 + 1;
std::expected<std::vector<std::uint8_t>, core::AppError> read_gif(const std::filesystem::path& path);

// Asks for a GIF file and arms it; a cancel changes nothing.
std::expected<void, core::AppError> import_gif(clip::Clip& clip, platform::FileDialog& dialog);

// One frame of the palette in `ui` (its whole available width). Choosing any
// entry first stops playback.
std::expected<void, core::AppError> toolbar(tk::Ui& ui, clip::Clip& clip, playback::Playback& playback,
                                            platform::FileDialog& dialog);

// The place-element commands (redact, blur, spotlight): whether they may run
// for this session (none: no project open) while the editor `accepts` commands.
bool place_enabled(const clip::Clip* clip, bool accepts);
// Runs one: stops playback and arms the area tool of `kind`; the compact
// layout hides the inspector so that the preview is free for drawing.
void place_area(clip::Clip& clip, core::GraphicKind kind, playback::Playback& playback, bool compact,
                bool& inspector_visible);

}  // namespace orvo::ui::elements::toolbar
