#include "orvo_capture/gesture_keys.hpp"

#include <array>

namespace orvo::capture::gesture_keys {

namespace json = core::json;

ORVO_JSON_DEFINE(GestureKey, json::enumeration<GestureKey>("GestureKey", "option", "shift", "command", "control"))

ORVO_JSON_DEFINE(GestureKeys, json::record<GestureKeys>("GestureKeys",
    json::defaulted("draw", &GestureKeys::draw),
    json::defaulted("marker", &GestureKeys::marker),
    json::defaulted("arrow", &GestureKeys::arrow),
    json::defaulted("presenter", &GestureKeys::presenter)).skip_unknown_keys())

std::uint64_t modifier_mask(GestureKey key) {
    static constexpr std::array<std::uint64_t, 4> kMasks{0x80000, 0x20000, 0x100000, 0x40000};
    return kMasks[static_cast<std::size_t>(key) & 3];
}

}  // namespace orvo::capture::gesture_keys
