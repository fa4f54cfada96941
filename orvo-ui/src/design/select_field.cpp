// The select field.

#include "orvo_ui/design/select_field.hpp"

#include "orvo_ui/design/icon.hpp"

#include <imgui.h>

#include <string>

namespace orvo::ui::design {

void paint_chevron(const tk::Ui& ui, const tk::Rect& rect, const tk::WidgetVisuals& visuals, bool) {
    Icon{0xE06D}.paint(ui, rect.center(), 14, visuals.fg_stroke.color);
}

tk::Response select_field(tk::Ui& ui, const Text& caption, const SelectContents& contents) {
    const std::string id(caption.en);
    ImGui::PushID("select_field");
    ImGui::PushID(id.c_str(), id.c_str() + id.size());
    tk::Response resp = ui.vertical([&](tk::Ui& group) {
        group.spacing().item_spacing.y = 3;
        const tk::Response caption_resp =
            tk::label(group, std::string(caption.get()), group.style().font(tk::kSmall), group.visuals().weak_text());
        group.spacing().interact_size.y = 31;
        tk::ComboBox combo;
        combo.id_salt = id;
        combo.width = group.available_width();
        combo.truncate = true;
        combo.icon = paint_chevron;
        tk::Response r = contents(group, combo);
        r.labelled_by = caption_resp.id;
        return r;
    });
    ImGui::PopID();
    ImGui::PopID();
    return resp;
}

}  // namespace orvo::ui::design
