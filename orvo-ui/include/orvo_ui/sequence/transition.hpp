#pragma once
// The transition into a scene: the marker on a scene boundary with its pop-up,
// and the fields that choose the kind, the duration and the sound (in rows of
// buttons in the pop-up, as drop-down fields in the inspector).

#include "orvo_ui/timeline/items.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_i18n/text.hpp"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::sequence::transition {

// The offered values with their labels, in order.
std::span<const std::pair<core::Transition, Text>> transitions();
std::span<const std::pair<core::TransitionSound, Text>> sounds();

struct ButtonResult {
    tk::Response response;
    bool preview = false;
};

// The marker of a scene boundary and its pop-up, under its title (see title);
// `reach` is the lane's (see timeline::Reach).
ButtonResult button(tk::Ui& ui, const timeline::Reach& reach, const tk::Rect& rect, std::uint32_t id, const std::string& name,
                    core::Scene& scene, core::SoundEffects& effects);

// The transition fields on the copies.
void fields(tk::Ui& ui, core::Scene& scene, core::SoundEffects& effects, bool compact);

// The marker's title, "Transition between scenes n and n + 1".
std::string title(std::size_t n);

// The titles of markers 1 .. count (element n - 1 is title(n)) in the current
// language, kept in the context while the language stays and they suffice.
std::shared_ptr<const std::vector<std::string>> titles(tk::Context& ctx, std::size_t count);

}  // namespace orvo::ui::sequence::transition
