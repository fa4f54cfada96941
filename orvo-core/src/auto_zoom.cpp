#include "orvo_core/auto_zoom.hpp"

#include "orvo_core/rule_messages.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(AutoZoomSettings, json::record<AutoZoomSettings>("AutoZoomSettings",
    json::defaulted("max_scale_percent", &AutoZoomSettings::max_scale_percent),
    json::defaulted("mouse_hold_ms", &AutoZoomSettings::mouse_hold_ms),
    json::defaulted("typing_hold_ms", &AutoZoomSettings::typing_hold_ms)))

ORVO_JSON_DEFINE(ClickRegion, json::record<ClickRegion>("ClickRegion",
    json::required("lo", &ClickRegion::lo),
    json::required("hi", &ClickRegion::hi)))

std::expected<void, Error> AutoZoomSettings::validate() const {
    constexpr std::uint16_t kMaxHoldMs = 30'000;
    if (max_scale_percent >= 100 && max_scale_percent <= 400 && mouse_hold_ms <= kMaxHoldMs &&
        typing_hold_ms <= kMaxHoldMs) {
        return {};
    }
    return std::unexpected(Error::invalid(messages::auto_zoom));
}

}  // namespace orvo::core
