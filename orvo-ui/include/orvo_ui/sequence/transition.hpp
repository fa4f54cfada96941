#pragma once
// The transition into a scene: the marker on a scene boundary with its pop-up,
// and the fields that choose the kind, the duration and the sound (in rows of
// buttons in the pop-up, as drop-down fields in the inspector).

#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_i18n/text.hpp"

#include <span>
#include <utility>

namespace orvo::ui::sequence::transition {

// The offered values with their labels, in order.
std::span<const std::pair<core::Transition, Text>> transitions();
std::span<const std::pair<core::TransitionSound, Text>> sounds();

struct ButtonResult {
    tk::Response response;
    bool preview = false;
};

// The marker of the boundary before scene n + 1 (n counted from 1) and its pop-up.
ButtonResult button(tk::Ui& ui, const tk::Rect& rect, std::uint32_t id, std::size_t n, core::Scene& scene,
                    core::SoundEffects& effects);

// The transition fields on the copies.
void fields(tk::Ui& ui, core::Scene& scene, core::SoundEffects& effects, bool compact);

// The marker's title, "Transition between scenes n and n + 1".
std::string title(std::size_t n);

}  // namespace orvo::ui::sequence::transition
