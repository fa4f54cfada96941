#pragma once
// Two small layout widgets of the forms: a pair of fields side by side from
// 400 points of width and stacked below, and a collapsible section whose
// open state the toolkit remembers per section identifier.

#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_i18n/text.hpp"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace orvo::ui::design {

inline constexpr float kFieldPairColumns = 400;

void field_pair(tk::Ui& ui, const std::function<void(tk::Ui&)>& first, const std::function<void(tk::Ui&)>& second);

// The section's header (4 points, a separator, the title in Inter SemiBold 13)
// and its openness; the body is drawn while the openness is above 0.
float disclosure_header(tk::Ui& ui, const Text& title, const std::string& id, bool default_open);
void disclosure_body(tk::Ui& ui, const std::string& id, float openness, const std::function<void(tk::Ui&)>& body);

// The section: the body's result when the body was drawn in this frame, none when closed.
// A body without a result gives true when drawn.
template <class F>
auto disclosure(tk::Ui& ui, const Text& title, const std::string& id, bool default_open, F&& body) {
    using R = std::invoke_result_t<F, tk::Ui&>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::optional<Out> result;
    const float openness = disclosure_header(ui, title, id, default_open);
    if (openness > 0)
        disclosure_body(ui, id, openness, [&](tk::Ui& inner) {
            if constexpr (std::is_void_v<R>) {
                body(inner);
                result = true;
            } else {
                result = body(inner);
            }
        });
    return result;
}

}  // namespace orvo::ui::design
