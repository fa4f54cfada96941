#pragma once
// The modifier keys that pick the live-drawing tools and the presenter
// gesture, and the modifier-flag bit each one carries in input events.

#include "orvo_core/json_record.hpp"

#include <cstdint>

namespace orvo::capture::gesture_keys {

enum class GestureKey : std::uint8_t { option, shift, command, control };

// The flag bit of the key in keyboard and pointer event modifier flags.
std::uint64_t modifier_mask(GestureKey key);

struct GestureKeys {
    GestureKey draw = GestureKey::option;
    GestureKey marker = GestureKey::shift;
    GestureKey arrow = GestureKey::command;
    GestureKey presenter = GestureKey::shift;

    friend bool operator==(const GestureKeys&, const GestureKeys&) = default;
};

ORVO_JSON_CODEC(GestureKey);
// Read from an object (each key optional, other keys skipped) or an array of
// at most four names in the order draw, marker, arrow, presenter.
ORVO_JSON_CODEC(GestureKeys);

}  // namespace orvo::capture::gesture_keys
