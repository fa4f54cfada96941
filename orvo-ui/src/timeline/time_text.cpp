#include "orvo_ui/timeline/time_text.hpp"

#include <fmt/format.h>

namespace orvo::ui::timeline {

std::string time_text(Tick t) {
    if (t.value <= 0) return "00:00.000";
    // Whole milliseconds, halves up, in integers (a tick count is exact, a double of it is not).
    constexpr std::int64_t kPerMs = Tick::TICKS_PER_SECOND / 1000;
    const std::int64_t ms = t.value / kPerMs + (t.value % kPerMs >= kPerMs / 2 ? 1 : 0);
    return fmt::format("{:02}:{:02}.{:03}", ms / 60000, ms / 1000 % 60, ms % 1000);
}

}  // namespace orvo::ui::timeline
