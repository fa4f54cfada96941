#pragma once
// The picture of a display's number badge: a screen-sized transparent
// picture with the badge centred on it.

#include "../../display_overlay/overlay_picture.hpp"

#include <cstddef>

namespace orvo::ui::capture_setup::identify {

// None when cairo or the font fails.
display_overlay::Picture badge_picture(double screen_width, double screen_height, std::size_t number);

}  // namespace orvo::ui::capture_setup::identify
