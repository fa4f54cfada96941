#include "orvo_ui/timeline/items.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvo::ui::timeline {

bool takes_input(std::uint32_t id, const tk::Rect& rect) { return Reach::now().takes_input(id, rect); }

Reach Reach::now() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    Reach r;
    r.active_ = g.ActiveId;
    r.nav_ = g.NavId;
    r.every_ = g.NavAnyRequest || g.NavMoveSubmitted || g.NavMoveForwardToNextFrame ||
               ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
    r.pointer_ = {g.IO.MousePos.x, g.IO.MousePos.y};
    return r;
}

std::optional<tk::Response> reached_item(tk::Ui& ui, const Reach& reach, std::uint32_t id, const tk::Rect& rect, tk::Sense sense,
                                         bool beneath) {
    if (!reach.takes_input(id, rect)) return std::nullopt;
    return beneath ? tk::interact_beneath(ui, id, rect, sense) : tk::interact(ui, id, rect, sense);
}

tk::Response lane_item(tk::Ui& ui, std::uint32_t id, const tk::Rect& rect, tk::Sense sense, bool beneath) {
    return lane_item(ui, Reach::now(), id, rect, sense, beneath);
}

tk::Response lane_item(tk::Ui& ui, const Reach& reach, std::uint32_t id, const tk::Rect& rect, tk::Sense sense, bool beneath) {
    if (std::optional<tk::Response> reached = reached_item(ui, reach, id, rect, sense, beneath)) return std::move(*reached);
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

bool ColumnRun::join(float a, float b, float scale) {
    if (!open_) return false;
    const bool meets = a <= to_ && b >= from_;
    const bool bare_gap = (a > to_ && !covers_pixel_column(to_, a, scale)) || (b < from_ && !covers_pixel_column(b, from_, scale));
    if (!meets && !bare_gap) return false;
    from_ = std::min(from_, a);
    to_ = std::max(to_, b);
    return true;
}

}  // namespace orvo::ui::timeline
