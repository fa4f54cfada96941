#include "orvo_ui/mini_panel/window.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <imgui.h>

namespace orvo::ui::mini_panel {

namespace {

constexpr Text kSaving{"Зберігаємо запис…", "Saving recording…"};
constexpr Text kPreparing{"Підготовка до запису екрана…", "Preparing screen recording…"};
constexpr Text kPausing{"Призупиняємо…", "Pausing…"};
constexpr Text kPaused{"Запис призупинено", "Recording paused"};
constexpr std::uint16_t kCloseGlyph = 0xE1B2;
constexpr std::uint16_t kPauseGlyph = 0xE12E;
constexpr std::uint16_t kZoomGlyph = 0xE1B6;
using Phase = capture::session::Phase;

ImVec2 window_im(tk::Vec2 p) { return {p.x, p.y}; }

void fill_area(tk::Ui& ui, const tk::Rect& r, tk::Color32 premultiplied) {
    tk::begin_premultiplied(ui.painter());
    ui.painter()->AddRectFilled(window_im(r.min), window_im(r.max), IM_COL32(premultiplied.r, premultiplied.g, premultiplied.b, premultiplied.a),
                                ui.visuals().widgets.noninteractive.rounding);
    tk::end_premultiplied(ui.painter());
}

void spinner(tk::Ui& row, float size) {
    const tk::Rect r = row.allocate({size, size});
    design::paint_spinner(row.painter(), row.ctx().time(), r.center(), size, row.visuals().text_color());
    row.ctx().request_repaint();
}

// A frameless button until hovered, 24 x 28, with the close glyph at 13 points.
bool close_button(tk::Ui& row, HoverHint& hint) {
    tk::Button b;
    b.frame_when_inactive = false;
    b.min_size = {24, 28};
    b.exact_width = 24;
    b.label = std::string(kCloseMini.get());
    b.id_salt = "mini-close";
    const tk::Response r = tk::button(row, std::move(b));
    design::Icon{kCloseGlyph}.paint(row, r.rect.center(), 13, row.visuals().weak_text());
    row.ctx().record_access({r.id, tk::AccessRole::Button, std::string(kCloseMini.get()), false, std::nullopt, "", r.rect.min,
                             r.rect.max});
    hint.attach(r, std::string(kCloseMini.get()));
    if (r.hovered) row.ctx().set_cursor(tk::CursorIcon::PointingHand);
    return r.clicked;
}

// The label's hint for the session's phase.
std::string phase_hint(const RecordingRow& rec) {
    switch (rec.phase) {
        case Phase::Countdown:
        case Phase::Starting: return std::string(kPreparing.get());
        case Phase::Recording: return rec.recording_hint;
        case Phase::PauseRequested: return std::string(kPausing.get());
        case Phase::Paused: return std::string(kPaused.get());
        case Phase::Stopping: break;
    }
    return std::string(kSaving.get());
}

// The elapsed-time row: the indicator, the time, live zoom, pause and stop.
void elapsed_row(tk::Ui& row, const WindowInputs& in, const std::string& text, HoverHint& hint, WindowOutputs& out) {
    const Phase::Kind phase = in.recording ? in.recording->phase : (in.stopping ? Phase::Stopping : Phase::Recording);
    // The indicator slot: the recording dot, the pause glyph, or a spinner.
    const tk::Rect slot = row.allocate({12, 20});
    if (phase == Phase::Recording && !in.stopping) {
        row.painter()->AddCircleFilled(window_im(slot.center()), 3.5f, tk::Color32::rgb(0xEE5B69).packed());
    } else if (phase == Phase::Paused && !in.stopping) {
        const tk::Color32 color = row.visuals().dark_mode ? tk::Color32::rgb(0xF8BF66) : tk::Color32::rgb(0x964F10);
        design::Icon{kPauseGlyph}.paint(row, slot.center(), 11, color);
    } else {
        design::paint_spinner(row.painter(), row.ctx().time(), slot.center(), 11, row.visuals().text_color());
        row.ctx().request_repaint();
    }
    const tk::Response label = tk::label(row, text, row.style().font(tk::kMono));
    if (in.recording) hint.attach(label, phase_hint(*in.recording));
    else if (in.stopping) hint.attach(label, std::string(kSaving.get()));
    if (in.recording) {
        const RecordingRow& rec = *in.recording;
        const bool selected = rec.live_zoom && rec.zoomed;
        const std::string zoom(selected ? kFullFrame.get() : kZoomToRegion.get());
        const bool enabled = phase == Phase::Recording && !in.stopping && rec.live_zoom && rec.zoom_area;
        const tk::Response r = design::Icon{kZoomGlyph}.tool_button(row, zoom, selected, enabled);
        row.ctx().record_access({r.id, tk::AccessRole::Button, zoom, selected, std::nullopt, zoom, r.rect.min, r.rect.max, enabled});
        hint.attach(r, zoom);
        if (r.clicked && enabled) out.live_zoom = true;
        if (rec.pause_button) rec.pause_button(row, hint);
    }
    if (transport_action(row, hint, false, !in.stopping)) out.record_or_stop = true;
}

void row_body(tk::Ui& row, MiniPanel& panel, platform::window_layer::Layer& layer, const WindowInputs& in, HoverHint& hint,
              WindowOutputs& out) {
    panel.grip(layer, row, hint);
    const tk::FontId mono = row.style().font(tk::kMono);
    if (const auto* idle = std::get_if<Controls::Idle>(&in.controls.state)) {
        (void)idle;
        if (transport_action(row, hint, true, in.may_record || in.sheet_open)) out.open_editor = true;
        if (!in.sheet_open && close_button(row, hint)) out.close = true;
    } else if (const auto* countdown = std::get_if<Controls::Countdown>(&in.controls.state)) {
        spinner(row, 12);
        tk::label(row, countdown->text, mono);
        const std::string cancel(kCancelCountdown.get());
        const tk::Response r = design::Icon{kCloseGlyph}.tool_button(row, cancel, false, true);
        row.ctx().record_access({r.id, tk::AccessRole::Button, cancel, false, std::nullopt, cancel, r.rect.min, r.rect.max});
        hint.attach(r, cancel);
        if (r.clicked) out.record_or_stop = true;
    } else if (const auto* busy = std::get_if<Controls::Busy>(&in.controls.state)) {
        spinner(row, 12);
        tk::label(row, busy->text);
    } else if (const auto* rec = std::get_if<Controls::Recording>(&in.controls.state)) {
        elapsed_row(row, in, rec->text, hint, out);
    }
}
}  // namespace

tk::ViewportOptions window_options(const PanelLayout& layout) {
    tk::ViewportOptions o;
    o.title = kMiniTitle;
    o.inner_size = layout.size;
    o.resizable = false;
    o.transparent = true;
    o.decorations = false;
    o.active = false;
    o.floating = true;
    return o;
}

WindowOutputs show_window(tk::Context& ctx, MiniPanel& panel, platform::window_layer::Layer& layer, const WindowInputs& in) {
    WindowOutputs out;
    ctx.show_viewport_immediate(kMiniViewport, window_options(in.layout), [&](tk::Context& c) {
        // 1. Placement.
        panel.place(layer, in.layout, c.pixels_per_point(), in.recorded_area);
        if (panel.move_pending) c.request_repaint_after(0.1);
        // 2. The body.
        HoverHint hint;
        // Straight in the viewport's own window, which takes the pointer: a panel
        // window of its own would lie beneath it and never be hovered.
        {
            tk::Ui ui = tk::Ui::in_window(c);
            const tk::Vec2 o = ui.next_position();
            const auto at = [&](const tk::Rect& r) { return tk::Rect{{o.x + r.min.x, o.y + r.min.y}, {o.x + r.max.x, o.y + r.max.y}}; };
            if (in.guide && in.layout.banner) {
                const tk::Rect b = at(*in.layout.banner);
                fill_area(ui, b, {10, 10, 10, 10});
                tk::Ui inner = ui.child_at({b.min.x + 12, b.min.y + 7}, b.width() - 24, tk::Layout::TopDown);
                std::optional<tk::Rect> shortened;
                if (onboarding::live::show(*in.guide, inner, b.height() - 7, &shortened)) out.next_step = true;
                // A hint longer than the banner holds ends in an ellipsis; the whole hint on hover.
                if (shortened)
                    hint.attach(tk::interact(ui, ImGui::GetID("live-guide-hint"), *shortened, tk::Sense::Hover),
                                in.guide->hint(c));
            }
            if (panel.self_view && in.layout.camera)
                panel.self_view->show(ui, at(*in.layout.camera), in.camera_background, hint);
            const tk::Rect bar = at(in.layout.controls);
            fill_area(ui, bar, {18, 18, 18, 18});
            const float width = in.controls.width(ui);
            const float left = bar.min.x + std::max(8.0f, (bar.width() - width) / 2 + 8);
            tk::Ui row = ui.child_at({left, bar.min.y + 4}, std::max(1.0f, width - 16), tk::Layout::LeftToRight, false,
                                     bar.height() - 8);
            row.spacing().item_spacing = {4, 4};
            row.spacing().button_padding = {4, 3};
            row_body(row, panel, layer, in, hint, out);
        }
        // 3. The hovered control's hint in the tooltip window.
        panel.update_tooltip(layer, hint);
        // 4. A close request hides the panel only when idle without the set-up sheet.
        if (c.viewport().close_requested) {
            if (std::holds_alternative<Controls::Idle>(in.controls.state) && !in.sheet_open) out.close = true;
            else c.send_viewport_command(tk::ViewportCommand::CancelClose);
        }
    });
    return out;
}

}  // namespace orvo::ui::mini_panel
