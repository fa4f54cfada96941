#include "orvo_ui/editor_window/editor_window.hpp"

#include "orvo_platform/x11.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::ui::editor_window {

namespace {

constexpr float kSameWithin = 0.5f;
constexpr double kZoomSettling = 1.0;  // seconds

float clamp_to(float value, float low, float high) { return std::max(low, std::min(value, high)); }

}  // namespace

bool same_frame(const ScreenRect& a, const ScreenRect& b) {
    return std::abs(a.position.x - b.position.x) <= kSameWithin && std::abs(a.position.y - b.position.y) <= kSameWithin &&
           std::abs(a.size.x - b.size.x) <= kSameWithin && std::abs(a.size.y - b.size.y) <= kSameWithin;
}

ScreenRect toggled_frame(const ScreenRect& f, const ScreenRect& v, std::optional<RestoreFrame>& restore) {
    if (!same_frame(f, v)) {
        restore = RestoreFrame{f, v};
        return v;
    }
    if (!restore) return {{v.position.x + 0.1f * v.size.x, v.position.y + 0.1f * v.size.y}, {0.8f * v.size.x, 0.8f * v.size.y}};
    const ScreenRect& f0 = restore->frame;
    const ScreenRect& v0 = restore->visible;
    if (same_frame(v0, v)) return f0;
    // Another monitor or another layout: no larger than the work area, the same distance in
    // from its left and from its top as before, kept inside it.
    const float width = std::min(f0.size.x, v.size.x);
    const float height = std::min(f0.size.y, v.size.y);
    const float x = clamp_to(v.position.x + (f0.position.x - v0.position.x), v.position.x, v.position.x + v.size.x - width);
    const float y = clamp_to(v.position.y + (f0.position.y - v0.position.y), v.position.y, v.position.y + v.size.y - height);
    return {{x, y}, {width, height}};
}

ScreenRect outer_frame(const tk::ViewportInfo& vp) {
    const tk::FrameExtents& e = vp.frame_extents;
    return {{vp.position.x - e.left, vp.position.y - e.top}, {vp.inner_size.x + e.left + e.right, vp.inner_size.y + e.top + e.bottom}};
}

void EditorWindow::sync_layout(const tk::ViewportInfo& vp, double now) {
    if (vp.fullscreen || vp.work_area.empty()) return;
    const ScreenRect frame = outer_frame(vp);
    if (zooming_) {
        if (!same_frame(frame, zooming_->target) && now - zooming_->since < kZoomSettling) return;
        zooming_.reset();
    }
    if (same_frame(frame, vp.work_area) || same_frame(frame, vp.monitor_area)) return;
    restore_ = RestoreFrame{frame, vp.work_area};
}

std::optional<TitlebarButtons> EditorWindow::titlebar_buttons(float) const { return std::nullopt; }

float EditorWindow::fullscreen_top_inset() const { return 0; }

void EditorWindow::toggle_maximized(tk::Context& ctx) {
    const tk::ViewportInfo& vp = ctx.viewport();
    if (vp.work_area.empty()) return;
    const ScreenRect target = toggled_frame(outer_frame(vp), vp.work_area, restore_);
    zooming_ = Zooming{target, ctx.time()};
    const tk::FrameExtents& e = vp.frame_extents;
    ctx.send_viewport_position({target.position.x + e.left, target.position.y + e.top});
    ctx.send_viewport_inner_size({std::max(1.0f, target.size.x - e.left - e.right), std::max(1.0f, target.size.y - e.top - e.bottom)});
}

void EditorWindow::reveal(tk::Context& ctx) {
    ctx.send_viewport_command(tk::ViewportCommand::Restore);
    ctx.send_viewport_command(tk::ViewportCommand::Visible);
    bring_to_front(ctx);
}

void EditorWindow::bring_to_front(tk::Context& ctx) {
    ctx.send_viewport_command(tk::ViewportCommand::Focus);
    // Some window managers keep a minimised window minimised when it is mapped again (mutter
    // for Xwayland clients): the window manager is asked to un-minimise it as well.
    if (const std::uint32_t window = ctx.viewport().x11_window; window != 0) {
        if (auto display = platform::x11::Connection::open()) (void)platform::x11::bring_back_own_window(*display, window);
    }
    ctx.request_repaint();
}

void interact_with_titlebar(tk::Ui& ui, const tk::Rect& area, float x0, float x1, EditorWindow* window) {
    tk::Context& ctx = ui.ctx();
    if (x1 <= x0 || area.height() <= 0 || ctx.viewport().fullscreen) return;
    const tk::Rect strip{{x0, area.min.y}, {x1, area.max.y}};
    const tk::Response r = tk::interact(ui, tk::id_of("titlebar"), strip, tk::Sense::ClickAndDrag);
    if (r.double_clicked) {
        if (window != nullptr) {
            window->toggle_maximized(ctx);
            ctx.request_repaint();
        } else {
            ctx.send_viewport_command(ctx.viewport().maximized ? tk::ViewportCommand::Restore : tk::ViewportCommand::Maximize);
        }
        return;
    }
    const bool from_strip = r.drag_started && r.press_origin && strip.contains(*r.press_origin);
    if (from_strip || tk::backdrop_drag_started(ctx, strip)) ctx.send_viewport_command(tk::ViewportCommand::StartDrag);
}

}  // namespace orvo::ui::editor_window
