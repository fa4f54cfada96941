#pragma once
// The fixed texts of the edit session.

#include "orvo_i18n/text.hpp"

#include <string_view>

namespace orvo::ui::clip::messages {

inline constexpr std::string_view preview_too_large = "preview supports up to 16 megapixels";
// A frame of the screen movie that cannot be drawn: the movie's place in the project folder.
inline constexpr Text frame_unreadable{"Не вдалося показати кадр із {}", "Could not show a frame of {}"};

}  // namespace orvo::ui::clip::messages
