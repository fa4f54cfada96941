#pragma once
// Display identification: on request every display shows its number in a
// large badge for 3 seconds, so that the numbers of the source list can be
// matched to the screens; and the set-up sheet's button that asks for it.

#include "orvo_capture/catalog.hpp"
#include "orvo_platform/window_layer.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::capture_setup::identify {

inline constexpr int kBadgeLevel = 101;
inline constexpr double kBadgeWidth = 148, kBadgeHeight = 120;
inline constexpr std::chrono::seconds kShownFor{3};
// Below this width the button's text is the short one.
inline constexpr float kLongTextWidth = 550;

struct Identification {
    std::vector<std::unique_ptr<platform::window_layer::Overlay>> windows;
    std::chrono::steady_clock::time_point until;

    // One badge on each screen for every numbered display of the sources;
    // nothing (and no badge shown) when a numbered display has no screen, when
    // a screen is left without a badge, or off the layer's main thread.
    static std::optional<Identification> show(platform::window_layer::Layer& layer,
                                              const std::vector<capture::Source>& sources,
                                              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
};

// Whether the button takes presses: no loader runs and a source has a display number.
bool can_identify(bool loading, const std::vector<capture::Source>& sources);

// The identify button; true when it was pressed in this frame.
bool identify_button(tk::Ui& ui, bool enabled);

// What a press does: hides the numbers shown before and shows new ones in
// `slot`; the message for the sheet's error line when the displays changed.
std::optional<std::string> identify(platform::window_layer::Layer& layer, std::optional<Identification>& slot,
                                    const std::vector<capture::Source>& sources);

}  // namespace orvo::ui::capture_setup::identify
