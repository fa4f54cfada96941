#pragma once
// The bar above the timeline lanes: the switch between the two views, the
// caller's transport controls, and the actions undo, redo, split, the
// timeline zoom menu, delete and record scene. One row from 851 points of
// width, two below that; when even the actions do not fit, the history
// buttons move into a "···" menu. It keeps nothing between frames.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <expected>
#include <functional>

namespace orvo::ui::timeline {

// From this available width the toolbar is one row.
inline constexpr float kToolbarOneRow = 851;

enum class RecordScene : std::uint8_t { Hidden, Disabled, Enabled };

// Draws the toolbar (the caller sets the item spacing to 2 x 2 first). True
// when Record scene was clicked; the first error of undo, redo, split or
// delete ends the frame's actions.
std::expected<bool, clip::AppError> toolbar(tk::Ui& ui, clip::Clip& clip, RecordScene record,
                                            const std::function<void(tk::Ui&)>& transport);

}  // namespace orvo::ui::timeline
