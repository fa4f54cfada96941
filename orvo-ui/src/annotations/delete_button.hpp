#pragma once
// The quiet "Delete annotation" button of the lane's context menu and of the
// inspector, named for accessibility.

#include "orvo_ui/design/icon.hpp"
#include "orvo_i18n/text.hpp"

namespace orvo::ui::annotations {

inline constexpr Text kDeleteAnnotation{"Видалити анотацію", "Delete annotation"};

inline bool delete_button(tk::Ui& ui, bool enabled) {
    tk::Button b = design::Icon{0xE18E}.quiet(std::string(kDeleteAnnotation.get()));
    b.enabled = enabled;
    const tk::Response r = tk::button(ui, b);
    ui.ctx().record_access({r.id, tk::AccessRole::Button, std::string(kDeleteAnnotation.get()), false, std::nullopt, "", r.rect.min,
                            r.rect.max});
    return r.clicked;
}

}  // namespace orvo::ui::annotations
