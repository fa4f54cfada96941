#include "orvo_ui/timeline/items.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace orvo::ui::timeline {

bool takes_input(std::uint32_t id, const tk::Rect& rect) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == id || g.NavId == id || g.NavAnyRequest || g.NavMoveSubmitted || g.NavMoveForwardToNextFrame) return true;
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return true;
    return rect.expand(1).contains({g.IO.MousePos.x, g.IO.MousePos.y});
}

tk::Response lane_item(tk::Ui& ui, std::uint32_t id, const tk::Rect& rect, tk::Sense sense, bool beneath) {
    if (takes_input(id, rect)) return beneath ? tk::interact_beneath(ui, id, rect, sense) : tk::interact(ui, id, rect, sense);
    tk::Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = ui.enabled();
    return r;
}

bool covers_pixel_column(float a, float b, float scale) {
    constexpr float kMargin = 1.0f / 16;
    // Pixel column k has its centre at k + 0.5 pixels.
    return std::floor(b * scale + kMargin - 0.5f) >= std::ceil(a * scale - kMargin - 0.5f);
}

}  // namespace orvo::ui::timeline
