#pragma once
// The label that names one canvas element in the element list and on the
// timeline's graphic lane.

#include "orvo_core/graphics.hpp"

#include <cstddef>
#include <string>

namespace orvo::ui::elements {

// The kind's display name in the current language ("Rectangle", "GIF").
std::string kind_name(const core::GraphicKind& kind);

// "{number} · {name}" with the one-based number; a text block is named by the
// first line of its content that is not blank, trimmed and cut to 22
// characters with "…" when longer, and "Text" when it has no such line.
std::string item_name(std::size_t index, const core::GraphicKind& kind);

}  // namespace orvo::ui::elements
