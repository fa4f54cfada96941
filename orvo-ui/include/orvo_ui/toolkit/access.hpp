#pragma once
// The accessibility information of one widget in one frame: its name, its
// role, its selected, on/off and enabled states. The widgets record it in the
// context as they are drawn; nothing of it reaches the desktop's
// accessibility bus (Dear ImGui keeps no accessibility tree), tests and the
// editor read it back.

#include "orvo_ui/toolkit/input.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvo::ui::tk {

enum class AccessRole : std::uint8_t { Button, Toggle, Other };

struct AccessInfo {
    std::uint32_t id = 0;
    AccessRole role = AccessRole::Other;
    std::string label;
    bool selected = false;
    std::optional<bool> on;  // a toggle's state
    std::string description;  // what it does: its tooltip
    Vec2 min, max;            // its rectangle in points
    bool enabled = true;      // whether it takes input now
    bool operator==(const AccessInfo&) const = default;
};

}  // namespace orvo::ui::tk
