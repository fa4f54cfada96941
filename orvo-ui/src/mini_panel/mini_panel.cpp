#include "orvo_ui/mini_panel/mini_panel.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_ui/design/icon.hpp"
#include "tooltip_picture.hpp"

#include <imgui.h>

#include <numbers>

namespace orvo::ui::mini_panel {

namespace wl = platform::window_layer;

namespace {

inline constexpr Text kDragMiniPanel{"Перетягнути мініпанель", "Drag mini panel"};
inline constexpr Text kRecordScreen{"Записати екран", "Record screen"};
inline constexpr Text kStopRecording{"Зупинити запис", "Stop recording"};

constexpr std::uint16_t kMarkIcon = 0xE000;
// How long a requested move may take the window manager before the window's
// own frame counts again.
constexpr std::chrono::milliseconds kMoveSettle{500};
// How many frames in a row a move may be refused (a window the window manager does not
// have yet) before the window is left where it is.
constexpr unsigned kMoveTries = 50;
// Where the tooltip sits from the pointer (screen points, y up).
constexpr wl::Point kTooltipOffset{12, -28};
// How far a window moved out of the recorded area keeps from its edges.
constexpr double kClearOfRecording = 12;

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

wl::Point add(wl::Point a, wl::Point b) { return {a.x + b.x, a.y + b.y}; }
wl::Point sub(wl::Point a, wl::Point b) { return {a.x - b.x, a.y - b.y}; }

// The editor's main window: its first own window that is neither the panel nor an overlay.
std::optional<wl::Layer::OwnWindow> main_window(const wl::Layer& layer) {
    for (auto& w : layer.own_windows()) {
        if (!w.override_redirect && w.title != kMiniTitle) return std::move(w);
    }
    return std::nullopt;
}

bool overlap(const wl::Rect& a, const wl::Rect& b) {
    return a.x < b.max_x() && b.x < a.max_x() && a.y < b.max_y() && b.y < a.max_y();
}

double distance_squared(wl::Point a, wl::Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

}  // namespace

std::optional<wl::Point> outside_of(const wl::Rect& area, double width, double height, const std::vector<wl::Screen>& screens,
                                    wl::Point desired) {
    const wl::Rect kept{area.x - kClearOfRecording, area.y - kClearOfRecording, area.width + 2 * kClearOfRecording,
                        area.height + 2 * kClearOfRecording};
    std::optional<wl::Point> best;
    const auto offer = [&](const wl::Rect& room) {
        if (room.width < width || room.height < height) return;
        const wl::Point at = wl::clamp_origin(desired, width, height, room);
        if (!best || distance_squared(at, desired) < distance_squared(*best, desired)) best = at;
    };
    for (const wl::Screen& screen : screens) {
        const wl::Rect& v = screen.visible;
        if (!overlap(v, kept)) {
            offer(v);
            continue;
        }
        // The bands of the screen beside the kept area: below, above, left and right of it.
        offer({v.x, v.y, v.width, kept.y - v.y});
        offer({v.x, kept.max_y(), v.width, v.max_y() - kept.max_y()});
        offer({v.x, v.y, kept.x - v.x, v.height});
        offer({kept.max_x(), v.y, v.max_x() - kept.max_x(), v.height});
    }
    return best;
}

void MiniPanel::place(wl::Layer& layer, const PanelLayout& layout, float zoom, const std::optional<wl::Rect>& recorded) {
    const Applied wanted{{layout.size.x * zoom, layout.size.y * zoom},
                         {layout.controls.min.x * zoom, (layout.size.y - layout.controls.max.y) * zoom}};
    if (applied == wanted && kept_out == recorded) {
        if (!window) return;
        auto frame = layer.frame(*window);
        if (!frame) return;
        const wl::Point origin{frame->x, frame->y};
        if (requested) {
            if (origin != *requested && std::chrono::steady_clock::now() - requested_at < kMoveSettle) return;
            requested.reset();
        }
        controls_origin = add(origin, wanted.anchor);
        return;
    }
    if (!layer.on_main_thread()) return;
    std::optional<wl::Screen> screen;
    if (!window) {
        auto found = layer.own_window(kMiniTitle);
        if (!found) return;
        window = found->id;
        layer.set_panel_states(*window);
        if (auto main = main_window(layer)) screen = layer.screen_of(main->frame);
    } else if (auto frame = layer.frame(*window)) {
        screen = layer.screen_of(*frame);
    }
    if (!screen) screen = layer.main_screen();
    if (!screen) return;
    const wl::Rect& visible = screen->visible;
    const wl::Point desired = controls_origin ? sub(*controls_origin, wanted.anchor) : add({visible.x, visible.y}, {12, 12});
    wl::Point origin = wl::clamp_origin(desired, wanted.size.x, wanted.size.y, visible);
    // Over the recorded area the window would be in the recording: it goes beside it where
    // there is room, and stays where it is where there is none.
    if (recorded && overlap({origin.x, origin.y, wanted.size.x, wanted.size.y}, *recorded))
        if (const auto clear = outside_of(*recorded, wanted.size.x, wanted.size.y, layer.screens(), origin)) origin = *clear;
    const bool taken = layer.set_frame(*window, origin, std::pair{wanted.size.x, wanted.size.y});
    moves_refused = taken ? 0 : moves_refused + 1;
    move_pending = !taken && moves_refused < kMoveTries;
    if (move_pending) return;
    requested = origin;
    requested_at = std::chrono::steady_clock::now();
    controls_origin = add(origin, wanted.anchor);
    applied = wanted;
    kept_out = recorded;
}

void MiniPanel::grip(wl::Layer& layer, tk::Ui& row, HoverHint& hint) {
    const tk::Rect r = row.allocate({20, 28});
    tk::Response resp = tk::interact(row, ImGui::GetID("mini-grip"), r, tk::Sense::Drag);
    design::Icon{kMarkIcon}.paint(row, r.center(), 17, design::kMarkColor);
    if (resp.hovered) row.ctx().set_cursor(tk::CursorIcon::Grab);
    const std::string text(kDragMiniPanel.get());
    row.ctx().record_access({resp.id, tk::AccessRole::Other, text, false, std::nullopt, text, r.min, r.max});
    hint.attach(resp, text);
    if (resp.dragged && grab) row.ctx().set_cursor(tk::CursorIcon::Grabbing);
    follow_grip(layer, resp.held, resp.dragged, ImGui::IsMouseDown(ImGuiMouseButton_Left));
}

void MiniPanel::follow_grip(wl::Layer& layer, bool pressed, bool dragged, bool button_down) {
    if (window) {
        const auto pointer = layer.pointer();
        const auto frame = layer.frame(*window);
        if (pointer && frame) {
            if (pressed && !grab) grab = sub(*pointer, {frame->x, frame->y});
            if (dragged && grab && layer.on_main_thread()) {
                const wl::Point target = sub(*pointer, *grab);
                const auto screens = layer.screens();
                std::optional<wl::Screen> screen;
                if (const wl::Screen* under = wl::screen_at(screens, *pointer)) {
                    screen = *under;
                } else {
                    screen = layer.screen_of(*frame);
                }
                if (screen) {
                    const wl::Point origin = wl::clamp_origin(target, frame->width, frame->height, screen->visible);
                    layer.set_frame(*window, origin);
                    requested = origin;
                    requested_at = std::chrono::steady_clock::now();
                }
            }
        }
    }
    if (!button_down) grab.reset();
}

void MiniPanel::update_tooltip(wl::Layer& layer, const HoverHint& hint) {
    if (tooltip == hint.text) return;
    if (!window || !layer.on_main_thread()) return;
    if (!hint.text) {
        tooltip_window.reset();
        tooltip.reset();
        return;
    }
    const auto pointer = layer.pointer();
    auto picture = tooltip_picture(*hint.text);
    if (!pointer || !picture) return;
    const double w = cairo_image_surface_get_width(picture.get());
    const double h = cairo_image_surface_get_height(picture.get());
    const wl::Rect frame{pointer->x + kTooltipOffset.x, pointer->y + kTooltipOffset.y, w, h};
    if (!tooltip_window) {
        auto made = wl::Overlay::open(layer, kTooltipTitle, frame, kTooltipLevel);
        if (!made) return;
        tooltip_window = std::move(*made);
    } else {
        tooltip_window->set_frame(frame);
    }
    tooltip_window->paint(picture.get());
    tooltip_window->show();
    layer.flush();
    tooltip = hint.text;
}

capture::self_view::PreviewFeed MiniPanel::preview_feed(const std::optional<std::string>& camera) {
    return self_view::SelfView::select(self_view, camera);
}

bool transport_action(tk::Ui& row, HoverHint& hint, bool record, bool enabled) {
    const std::string label(record ? kRecordScreen.get() : kStopRecording.get());
    tk::Button b;
    b.min_size = {28, 28};
    b.frame_when_inactive = false;
    b.enabled = enabled;
    b.label = label;
    const bool dark = row.visuals().dark_mode;
    b.content.push_back(tk::Atom::painted(record ? tk::Vec2{18, 18} : tk::Vec2{16, 16},
                                        [record, dark](const tk::Ui& ui, const tk::Rect& r, tk::Color32 text) {
        ImDrawList* list = ui.painter();
        const tk::Vec2 c = r.center();
        if (record) {
            const ImU32 u = (dark ? tk::Color32::rgb(0xFF818D) : tk::Color32::rgb(0xB93142)).packed();
            list->AddCircle(im(c), 7.6f, u, 48, 1.4f);
            list->AddCircleFilled(im(c), 3.5f, u, 32);
        } else {
            list->AddRectFilled(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), text.packed(), 2);
        }
    }));
    tk::Response resp = tk::button(row, std::move(b));
    row.ctx().record_access({resp.id, tk::AccessRole::Button, label, false, std::nullopt, label, resp.rect.min,
                             resp.rect.max, resp.enabled});
    if (resp.hovered) row.ctx().set_cursor(tk::CursorIcon::PointingHand);
    hint.attach(resp, label);
    return resp.clicked;
}

bool is_own_window(const wl::Layer& layer, const capture::CaptureTarget& target) {
    if (!layer.on_main_thread()) return false;
    const auto* w = std::get_if<capture::CaptureTarget::Window>(&target.value);
    if (w == nullptr) return false;
    for (const auto& own : layer.own_windows()) {
        if (own.id == w->number) return true;
    }
    return false;
}

}  // namespace orvo::ui::mini_panel
