#include "orvo_ui/timeline/axis.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::ui::timeline {

Tick TimeAxis::time_at(float x) const {
    const float fraction = (x - left) / std::max(width, 1.0f);
    return Tick::from_seconds(double(fraction) * span.to_seconds());
}

Tick TimeAxis::pointer_time(float x) const {
    float fraction = (x - left) / std::max(width, 1.0f);
    if (std::isnan(fraction)) return Tick::zero();
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    return Tick::from_seconds(double(fraction) * span.to_seconds());
}

}  // namespace orvo::ui::timeline
