#pragma once
// Automatic-zoom settings and the click response region.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"

#include <cstdint>
#include <expected>

namespace orvo::core {

struct AutoZoomSettings {
    std::uint16_t max_scale_percent = 200;  // valid 100 to 400
    std::uint16_t mouse_hold_ms = 2000;     // valid 0 to 30,000
    std::uint16_t typing_hold_ms = 3000;    // valid 0 to 30,000

    // Invalid with messages::auto_zoom when a value is outside its valid range.
    std::expected<void, Error> validate() const;

    friend bool operator==(const AutoZoomSettings&, const AutoZoomSettings&) = default;
};

// The part of the source frame that changed in response to a click.
struct ClickRegion {
    Point lo;  // smaller x and y
    Point hi;  // larger x and y

    friend bool operator==(const ClickRegion&, const ClickRegion&) = default;
};

ORVO_JSON_CODEC(AutoZoomSettings);
ORVO_JSON_CODEC(ClickRegion);

}  // namespace orvo::core
