#pragma once
// The inspector's section rail: one icon button per section the open project
// can use, with an overflow menu when the column is too short, and the open
// flag of the panel beside it. The section choice lives in the edit session.

#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/inspector/section.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include "orvo_i18n/text.hpp"

#include <cstddef>
#include <vector>

namespace orvo::ui::inspector {

inline constexpr float kRailWidth = 53;

// The section's rail label and icon.
Text label(Section section);
design::Icon icon(Section section);

// The sections the project can use, in rail order; the selected section
// stays listed while it is Annotations.
std::vector<Section> rail_sections(const core::Manifest& manifest, Section selected);

// Buttons that fit a column of this height: at least one.
std::size_t rail_capacity(float available_height);

// What the rail shows of the list: every entry when they fit, otherwise the
// first capacity - 1 and the overflow button holding the rest.
struct RailSplit {
    std::vector<Section> shown;
    std::vector<Section> hidden;  // the overflow menu's entries; empty without overflow
};
RailSplit split_rail(const std::vector<Section>& list, std::size_t capacity);

// A click on a section: the panel opens unless it showed that section, which closes it.
bool opens_on_click(bool open, Section selected, Section clicked);

// Draws the rail as a right-side panel and applies a click (the session's
// section falls back to Clip when the project cannot use it). True only in a
// frame in which a click left the panel open.
bool rail(tk::Context& ctx, clip::Clip& clip, bool& open);

}  // namespace orvo::ui::inspector
