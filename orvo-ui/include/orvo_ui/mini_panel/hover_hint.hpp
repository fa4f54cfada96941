#pragma once
// The mini panel's hover hint, collected from its controls during a frame.

#include "orvo_ui/toolkit/ui.hpp"

#include <optional>
#include <string>

namespace orvo::ui::mini_panel {

// The one hover hint of a frame: the last hovered control's text.
struct HoverHint {
    std::optional<std::string> text;
    // Takes the hint when the control is hovered and no pointer button is held.
    const tk::Response& attach(const tk::Response& response, std::string hint);
};

}  // namespace orvo::ui::mini_panel
