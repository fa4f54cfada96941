// Keyboard focus between the controls of one surface, over ImGui's navigation
// id: ImGui keeps which item has the focus; which item Tab goes to, what Enter
// and Space use, where the focus goes when a modal area opens or closes, and
// the ring around the focused control (ImGui's own widgets' too) are decided
// here, from the controls the widgets noted in the frame before.

#include "focus.hpp"

#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <numeric>

namespace orvo::ui::tk::focus {

namespace {

constexpr std::uint8_t kShiftMask = 2;

// The surface whose controls the keys work on: the innermost open pop-up
// (a menu or a drop-down list), else the modal area in front, else the
// window that holds the focus; 0 when there is none.
std::uint32_t front_surface(const Context& ctx) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.OpenPopupStack.empty()) {
        const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        return popup != nullptr ? popup->RootWindow->ID : 0;
    }
    const auto& sheets = ctx.keyboard_focus().sheets_before;
    if (!sheets.empty()) return sheets.back();
    return g.NavWindow != nullptr ? g.NavWindow->RootWindow->ID : 0;
}

// The control that has the focus now: a text field being typed in, or the
// navigation's item while its highlight shows; 0 when none.
std::uint32_t focused_now(const Context& ctx) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (const auto& pending = ctx.keyboard_focus().pending) return pending->visible ? pending->id : 0;
    if (ctx.text_field_has_focus()) return g.ActiveId;
    return g.NavDisableHighlight ? 0 : g.NavId;
}

Context::KeyboardFocus::Target target_of(const Context::Focusable& f) {
    return {f.id, f.window, true, f.text_field};
}

bool is_key(const KeyEvent& k, Key key, std::uint8_t mask) { return k.key == key && k.modifiers.mask() == mask; }

}  // namespace

std::vector<std::size_t> reading_order(std::span<const Context::Focusable> controls) {
    std::vector<std::size_t> order(controls.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Runs of controls drawn one after another whose vertical extents meet one row.
    std::size_t start = 0;
    while (start < order.size()) {
        float top = controls[start].min.y, bottom = controls[start].max.y;
        std::size_t end = start + 1;
        while (end < order.size() && controls[end].window == controls[start].window && controls[end].min.y < bottom &&
               controls[end].max.y > top) {
            top = std::min(top, controls[end].min.y);
            bottom = std::max(bottom, controls[end].max.y);
            ++end;
        }
        std::stable_sort(order.begin() + std::ptrdiff_t(start), order.begin() + std::ptrdiff_t(end),
                         [&](std::size_t a, std::size_t b) { return controls[a].min.x < controls[b].min.x; });
        start = end;
    }
    return order;
}

void take_keys(Context& ctx, std::vector<Event>& events) {
    Context::KeyboardFocus& kf = ctx.keyboard_focus();
    kf.before = std::move(kf.now);
    kf.now.clear();
    kf.sheets_before = std::move(kf.sheets_now);
    kf.sheets_now.clear();
    kf.activated = 0;
    if (ImGui::GetCurrentContext() == nullptr) return;
    const std::uint32_t surface = front_surface(ctx);
    if (surface == 0) return;
    // The surface's controls in the order Tab visits them; a control drawn twice counts once.
    std::vector<Context::Focusable> mine;
    for (const Context::Focusable& f : kf.before)
        if (f.surface == surface && std::none_of(mine.begin(), mine.end(), [&](const auto& m) { return m.id == f.id; }))
            mine.push_back(f);
    if (mine.empty()) return;
    std::vector<Context::Focusable> ordered;
    for (const std::size_t i : reading_order(mine)) ordered.push_back(mine[i]);
    const auto index_of = [&](std::uint32_t id) -> std::ptrdiff_t {
        const auto it = std::find_if(ordered.begin(), ordered.end(), [&](const auto& f) { return f.id == id; });
        return it == ordered.end() ? -1 : it - ordered.begin();
    };
    const std::uint32_t shown = focused_now(ctx);
    // Tab goes on from the control the focus is on, also from one a click gave it to
    // (without the ring); Enter and Space act only on a focus that shows.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    std::ptrdiff_t current = index_of(shown != 0 || kf.pending ? shown : g.NavId);
    bool visible = shown != 0;
    const auto n = std::ptrdiff_t(ordered.size());
    bool moved = false;
    std::erase_if(events, [&](const Event& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (k == nullptr) return false;
        if (is_key(*k, Key::Tab, 0) || is_key(*k, Key::Tab, kShiftMask)) {
            if (k->pressed) {
                const bool back = k->modifiers.shift;
                current = current < 0 ? (back ? n - 1 : 0) : (current + (back ? n - 1 : 1)) % n;
                moved = true;
                visible = true;
            }
            return true;
        }
        const bool enter = is_key(*k, Key::Enter, 0), space = is_key(*k, Key::Space, 0);
        if (!(enter || space) || !k->pressed || current < 0 || !visible) return false;
        const Context::Focusable& f = ordered[std::size_t(current)];
        if (f.text_field || f.own_keys) return false;
        if (!k->repeat) kf.activated = f.id;
        return true;
    });
    if (moved) kf.pending = target_of(ordered[std::size_t(current)]);
}

void begin_frame(Context& ctx) {
    Context::KeyboardFocus& kf = ctx.keyboard_focus();
    if (!kf.pending) return;
    const Context::KeyboardFocus::Target t = *kf.pending;
    kf.pending.reset();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::FindWindowByID(t.window);
    if (window == nullptr && (t.window != 0 || t.id != 0)) return;
    if (t.id == 0) {
        // A surface without a control to start on: its window has the keys, nothing is
        // focused (no window at all: the focus before was nowhere).
        ImGui::FocusWindow(window);
        g.NavId = 0;
        g.NavDisableHighlight = true;
        return;
    }
    // A text field being typed in (or a drag under way) lets go when the focus moves on.
    if (g.ActiveId != 0 && g.ActiveId != t.id) ImGui::ClearActiveID();
    ImGui::SetFocusID(t.id, window);
    // The pointer's hover stays as it was: the ring alone shows the focus, so that a
    // focus given without input looks the same before and after the pointer moves.
    g.NavDisableHighlight = !t.visible;
    if (t.activate) g.NavActivateInputId = t.id;
    const auto noted = std::find_if(kf.before.begin(), kf.before.end(), [&](const auto& f) { return f.id == t.id; });
    if (noted != kf.before.end()) {
        const ImRect r({noted->min.x, noted->min.y}, {noted->max.x, noted->max.y});
        window->NavRectRel[g.NavLayer] = ImRect(r.Min.x - window->Pos.x, r.Min.y - window->Pos.y, r.Max.x - window->Pos.x,
                                                 r.Max.y - window->Pos.y);
        // A control scrolled out of sight comes into view.
        if (r.Min.y < window->InnerClipRect.Min.y || r.Max.y > window->InnerClipRect.Max.y)
            ImGui::ScrollToBringRectIntoView(window, r);
    }
}

void end_frame(Context& ctx) {
    Context::KeyboardFocus& kf = ctx.keyboard_focus();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The ring around the focused control, above everything, inside the visible part of its window.
    if (const std::uint32_t id = focused_now(ctx); id != 0 && !kf.pending) {
        const auto f = std::find_if(kf.now.rbegin(), kf.now.rend(), [&](const auto& c) { return c.id == id; });
        if (f != kf.now.rend() && !f->own_ring) {
            ImDrawList* list = ImGui::GetForegroundDrawList();
            const Stroke ring = focus_ring(ctx.style().visuals);
            // The ring lies outside the control: a control at its area's edge keeps it whole.
            const float out = kFocusRingGap + ring.width;
            list->PushClipRect({f->clip_min.x - out, f->clip_min.y - out}, {f->clip_max.x + out, f->clip_max.y + out}, false);
            stroke_rect(list, {f->min, f->max}, -kFocusRingGap - ring.width / 2, f->rounding,
                        ImDrawFlags_RoundCornersAll, ring);
            list->PopClipRect();
        }
    }
    // Modal areas that closed give back the focus held before they opened (the earliest's, when
    // several closed at once); those that opened keep the focus of now and take it to their
    // preferred control, or hold the keys with nothing focused.
    for (auto it = kf.kept.rbegin(); it != kf.kept.rend();) {
        if (std::find(kf.sheets_now.begin(), kf.sheets_now.end(), it->sheet) != kf.sheets_now.end()) {
            ++it;
            continue;
        }
        kf.pending = it->target;
        it = decltype(it)(kf.kept.erase(std::next(it).base()));
    }
    for (const std::uint32_t sheet : kf.sheets_now) {
        if (std::any_of(kf.kept.begin(), kf.kept.end(), [&](const auto& k) { return k.sheet == sheet; })) continue;
        Context::KeyboardFocus::Target before;
        if (kf.pending) {
            before = *kf.pending;
        } else {
            before.id = g.NavId;
            before.window = g.NavWindow != nullptr ? g.NavWindow->ID : 0;
            before.visible = !g.NavDisableHighlight;
        }
        kf.kept.push_back({sheet, before});
        const auto preferred =
            std::find_if(kf.now.begin(), kf.now.end(), [&](const auto& f) { return f.surface == sheet && f.preferred; });
        kf.pending = preferred != kf.now.end() ? target_of(*preferred) : Context::KeyboardFocus::Target{0, sheet, false, false};
    }
    if (kf.pending) ctx.request_repaint();
}

}  // namespace orvo::ui::tk::focus
