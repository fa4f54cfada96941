#pragma once
// The fixed texts of the edit session.

#include <string_view>

namespace orvo::ui::clip::messages {

inline constexpr std::string_view preview_too_large = "preview supports up to 16 megapixels";

}  // namespace orvo::ui::clip::messages
