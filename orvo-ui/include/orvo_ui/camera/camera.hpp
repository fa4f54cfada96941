#pragma once
// The webcam overlay of the active camera: the Camera section of the
// inspector (shape, background, size and place, presenter focus and its
// marks, the camera clip's timing), the three controls other screens reuse
// (background, presenter focus and its hint) and the overlay's move and
// resize areas on the preview.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_platform/file_dialog.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace orvo::ui::camera {

using Result = std::expected<void, core::AppError>;

// The colour a switch to a coloured background starts from.
inline constexpr core::Rgb kDefaultBackgroundColor{54, 59, 69};  // #363B45

// The webcam background field (with a colour button in colour mode); a
// picture goes through the image dialog. Whether the value now differs
// from the one given, or the picture's error (the value then unchanged).
std::expected<bool, core::AppError> background_control(tk::Ui& ui, core::CameraBackground& background,
                                                       platform::FileDialog& dialog);

// The presenter focus choice and its hint; whether the mode changed.
bool focus_control(tk::Ui& ui, core::PresenterMode& mode, bool microphone);

// The texts that explain the mode (nothing for off).
void focus_hint(tk::Ui& ui, core::PresenterMode mode, bool microphone);

// The double-tap hint with the presenter gesture's key as the installed bindings name it.
std::string double_tap_hint(const tk::Context& ctx);

// Whether the manifest has a microphone track that is heard (not muted, gain above 0).
bool microphone_heard(const core::Manifest& manifest);

// The index of the presenter mark that counts as at source time t (within
// 1/60 s either side; the first such), if any.
std::optional<std::size_t> mark_at(std::span<const Tick> marks, Tick t);

// The Camera section body.
Result section(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog);

// The overlay box of `overlay` on the canvas rectangle `canvas` (expanded already when focus enlarges it).
tk::Rect overlay_box(const tk::Rect& canvas, const core::CameraOverlay& overlay);

// One frame of the move and resize areas over the preview image rectangle.
void preview(tk::Ui& ui, const tk::Rect& canvas, clip::Clip& clip, bool& playing, bool& inspector_shown);

}  // namespace orvo::ui::camera
