#pragma once
// The mark that asks the text field of a text element to take the keyboard.

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace orvo::ui::elements {

// The key of the temporary flag set for element `index`, taken by its field.
inline std::string text_focus_key(std::size_t index) { return fmt::format("graphic_text_focus:{}", index); }

}  // namespace orvo::ui::elements
