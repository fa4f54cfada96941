// Panels along the viewport's edges, scroll areas, paint layers and pop-ups,
// over Dear ImGui's windows, child windows, draw lists and pop-up stack.

#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace orvo::ui::tk {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

constexpr ImGuiWindowFlags kPlainWindow = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

Rect show_panel(Context& ctx, const Panel& panel, const std::function<void(Ui&)>& content) {
    auto [l, t, r, b] = ctx.panel_space();
    const std::string name = "##panel/" + panel.id;
    // What the content took in the frame before, for a panel without an exact size.
    // Kept by value: a pointer into the storage dangles once an insertion grows it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID measured_key = ImGui::GetID(name.c_str());
    const float measured = storage->GetFloat(measured_key, 0);
    const float size = std::max(0.0f, panel.exact_size.value_or(measured));
    Rect rect;
    switch (panel.side) {
        case PanelSide::Top: rect = {{l, t}, {r, std::min(b, t + size)}}; t = rect.max.y; break;
        case PanelSide::Bottom: rect = {{l, std::max(t, b - size)}, {r, b}}; b = rect.min.y; break;
        case PanelSide::Left: rect = {{l, t}, {std::min(r, l + size), b}}; l = rect.max.x; break;
        case PanelSide::Right: rect = {{std::max(l, r - size), t}, {r, b}}; r = rect.min.x; break;
        case PanelSide::Central: rect = {{l, t}, {r, b}}; r = l; b = t; break;
    }
    ctx.set_panel_space({l, t, r, b});

    ImGui::SetNextWindowPos(im(rect.min));
    ImGui::SetNextWindowSize({rect.width(), rect.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {0, 0});
    ImGui::Begin(name.c_str(), nullptr, kPlainWindow);
    ImGui::PopStyleVar(3);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(im(rect.min), im(rect.max), true);
    paint_frame(list, panel.frame, rect);
    const Margin& m = panel.frame.inner_margin;
    Ui ui = Ui::in_region(ctx, {rect.min.x + m.left, rect.min.y + m.top}, rect.width() - m.left - m.right);
    content(ui);
    list->PopClipRect();
    ImGui::End();
    if (!panel.exact_size) {
        const Rect used = ui.min_rect();
        const bool across_height = panel.side == PanelSide::Top || panel.side == PanelSide::Bottom;
        const float took = across_height ? used.max.y - rect.min.y + m.bottom : used.max.x - rect.min.x + m.right;
        if (panel.side != PanelSide::Central && took != measured) {
            storage->SetFloat(measured_key, took);
            ctx.request_repaint();
        }
    }
    return rect;
}

ScrollResponse scroll_area(Ui& ui, const ScrollArea& area, const std::function<void(Ui&)>& content) {
    const ImGuiID id = id_of(area.id_salt);
    // The content's height in the frame before: the area is no higher.
    // Kept by value: a pointer into the storage dangles once an insertion grows it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = id ^ 0x9e3779b9u;
    const float content_height = storage->GetFloat(height_key, -1);
    const float height = content_height < 0 ? area.max_height : std::min(area.max_height, content_height);
    const Vec2 at = ui.next_position();
    const float width = ui.available_width();
    ImGui::SetCursorScreenPos(im(at));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    if (area.content_width) ImGui::SetNextWindowContentSize({*area.content_width, 0.0f});
    if (area.scroll_to_x) ImGui::SetNextWindowScroll({*area.scroll_to_x, -1.0f});
    ImGui::BeginChild(id, {width, height}, false,
                      ImGuiWindowFlags_NoSavedSettings | (area.horizontal ? ImGuiWindowFlags_HorizontalScrollbar : 0));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (area.scroll_to_y) ImGui::SetScrollY(*area.scroll_to_y);
    Ui inner = Ui::in_window(ui.ctx());
    inner.style_mut() = ui.style();
    if (!ui.enabled()) inner.set_enabled(false);
    content(inner);
    const Rect used = inner.min_rect();
    ScrollResponse resp;
    resp.offset = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    resp.content_size = {used.max.x - used.min.x, used.max.y - used.min.y};
    resp.rect = {at, {at.x + width, at.y + height}};
    if (resp.content_size.y != content_height) {
        storage->SetFloat(height_key, resp.content_size.y);
        ui.ctx().request_repaint();
    }
    ImGui::EndChild();
    ui.take_rect(resp.rect);
    return resp;
}

ImDrawList* painter_on(PaintLayer layer) {
    switch (layer) {
        case PaintLayer::Background: return ImGui::GetBackgroundDrawList();
        case PaintLayer::Middle: return ImGui::GetWindowDrawList();
        case PaintLayer::Foreground: return ImGui::GetForegroundDrawList();
    }
    return ImGui::GetWindowDrawList();
}

void open_popup(const std::string& id_salt) { ImGui::OpenPopupEx(id_of(id_salt), ImGuiPopupFlags_None); }

void close_popup(const std::string& id_salt) {
    const ImGuiID id = id_of(id_salt);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
}

bool popup_open(const std::string& id_salt) { return ImGui::IsPopupOpen(id_of(id_salt), ImGuiPopupFlags_None); }

namespace {

// Where a pop-up that opens below `anchor` goes: `gap` under it at its left edge, moved left as
// far as its width (known from the frames it was shown in) needs to stay inside the window, never
// past the window's left edge.
ImVec2 below(const Rect& anchor, float gap, ImGuiID id) {
    ImVec2 at{anchor.min.x, anchor.max.y + gap};
    char name[20];
    ImFormatString(name, IM_ARRAYSIZE(name), "##Popup_%08x", id);
    if (const ImGuiWindow* shown = ImGui::FindWindowByName(name)) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        at.x = std::max(viewport->WorkPos.x, std::min(at.x, viewport->WorkPos.x + viewport->WorkSize.x - shown->Size.x));
    }
    return at;
}

bool show_popup(Ui& ui, ImGuiID id, const std::function<void(Ui&)>& body) {
    const float m = ui.style().spacing.menu_margin;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {m, m});
    const bool shown =
        ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    if (!shown) return false;
    Ui inner = Ui::in_window(ui.ctx());
    inner.style_mut() = ui.style();
    body(inner);
    ImGui::EndPopup();
    return true;
}

}  // namespace

bool popup_below(Ui& ui, const std::string& id_salt, const Rect& anchor, const std::function<void(Ui&)>& body) {
    const ImGuiID id = id_of(id_salt);
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return false;
    ImGui::SetNextWindowPos(below(anchor, ui.style().spacing.item_spacing.y, id));
    ImGui::SetNextWindowSizeConstraints({anchor.width(), 0}, {FLT_MAX, FLT_MAX});
    return show_popup(ui, id, body);
}

bool popup_left_of(Ui& ui, const std::string& id_salt, const Rect& anchor, const std::function<void(Ui&)>& body) {
    const ImGuiID id = id_of(id_salt);
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return false;
    ImGui::SetNextWindowPos({anchor.min.x - ui.style().spacing.item_spacing.x, anchor.max.y}, ImGuiCond_Always, {1, 1});
    return show_popup(ui, id, body);
}

void open_popup_id(std::uint32_t id) { ImGui::OpenPopupEx(id, ImGuiPopupFlags_None); }

void close_popup_id(std::uint32_t id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
}

bool popup_open_id(std::uint32_t id) { return ImGui::IsPopupOpen(id, ImGuiPopupFlags_None); }

bool popup_below_id(Ui& ui, std::uint32_t id, const Rect& anchor, float min_width, const std::function<void(Ui&)>& body) {
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return false;
    ImGui::SetNextWindowPos(below(anchor, ui.style().spacing.item_spacing.y, id));
    ImGui::SetNextWindowSizeConstraints({std::max(anchor.width(), min_width), 0}, {FLT_MAX, FLT_MAX});
    return show_popup(ui, id, body);
}

bool context_menu(Ui& ui, const Response& item, const std::function<void(Ui&)>& body) {
    const std::string salt = "##context/" + std::to_string(item.id);
    const ImGuiID id = id_of(salt);
    // The menu opens where the pointer was at the click.
    if (item.secondary_clicked) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return false;
    return show_popup(ui, id, body);
}

}  // namespace orvo::ui::tk
