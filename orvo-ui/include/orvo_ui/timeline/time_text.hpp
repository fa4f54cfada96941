#pragma once
// The time text of the timeline and the inspector: minutes, a colon, seconds,
// a full stop and milliseconds, zero-padded to 2, 2 and 3 digits (01:05.250);
// the minutes grow past two digits (100:00.000).

#include "orvo_time/tick.hpp"

#include <string>

namespace orvo::ui::timeline {

// The time rounded to whole milliseconds; a negative time reads as 0.
std::string time_text(Tick t);

}  // namespace orvo::ui::timeline
