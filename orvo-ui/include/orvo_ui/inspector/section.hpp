#pragma once
// The inspector's sections; the edit session also uses the value to name what
// the timeline selection is (what split and delete act on).

#include <cstdint>

namespace orvo::ui::inspector {

enum class Section : std::uint8_t {
    Clip = 0,
    Zoom = 1,
    Background = 2,
    Audio = 3,
    ElementProperties = 4,
    Annotations = 5,
    Steps = 6,
    Captions = 7,
    Camera = 8,
};

}  // namespace orvo::ui::inspector
