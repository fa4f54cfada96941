// The labelled-values drop-down.

#include "orvo_ui/form/choice.hpp"

#include <imgui.h>

#include <string>

namespace orvo::ui::form {

tk::Response choice_at(tk::Ui& ui, tk::ComboBox& combo, std::span<const Text> texts, std::optional<std::size_t> current,
                       std::optional<std::size_t>& chosen) {
    if (current) combo.selected_text = std::string(texts[*current].get());
    tk::Response r = tk::combo_box(ui, combo, [&](tk::Ui& list) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            tk::Button b;
            b.content = {tk::Atom::of_text(std::string(texts[i].get()), {})};
            b.selected = current == i;
            b.frame_when_inactive = false;
            b.left_align = true;
            b.id_salt = combo.id_salt + "/" + std::string(texts[i].en) + "/" + std::to_string(i);
            const tk::Response entry = tk::button(list, b);
            list.ctx().record_access({entry.id, tk::AccessRole::Button, entry.label, b.selected, std::nullopt, "",
                                      entry.rect.min, entry.rect.max});
            if (entry.clicked) {
                chosen = i;
                ImGui::CloseCurrentPopup();
            }
        }
    });
    ui.ctx().record_access({r.id, tk::AccessRole::Other, combo.selected_text, false, std::nullopt, combo.selected_text,
                            r.rect.min, r.rect.max});
    return r;
}

}  // namespace orvo::ui::form
