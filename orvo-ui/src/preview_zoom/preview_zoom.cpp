#include "orvo_ui/preview_zoom/preview_zoom.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace orvo::ui::preview_zoom {

namespace {

constexpr Text kAccessName{"Зум записаного екрана", "Recorded screen zoom"};
constexpr Text kClickHint{"Клацніть запис, щоб редагувати зум", "Click the recording to edit its zoom"};
constexpr tk::Color32 kAccent = tk::Color32::rgb(0xFFA18C);
constexpr double kMaxWheelScale = 16.0;
constexpr double kHoldBefore = 0.35;    // seconds between the holding key and the first zoom
constexpr double kWheelWindow = 0.26;   // seconds a wheel gesture stays open after its last step
constexpr double kWheelRepaint = 0.3;
constexpr float kMinRegion = 6.0f;

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

// The colour at an opacity, premultiplied as the toolkit keeps colours.
tk::Color32 at_alpha(tk::Color32 c, std::uint8_t a) {
    const auto scaled = [a](std::uint8_t v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
    return {scaled(c.r), scaled(c.g), scaled(c.b), a};
}

tk::Vec2 clamped_into(const tk::Rect& r, tk::Vec2 p) {
    return {std::clamp(p.x, r.min.x, r.max.x), std::clamp(p.y, r.min.y, r.max.y)};
}

struct CropFrame {
    double ox, oy, sx, sy;
};

CropFrame frame_of(const core::Crop& c) {
    return {c.left / 100.0, c.top / 100.0, 1.0 - (c.left + c.right) / 100.0, 1.0 - (c.top + c.bottom) / 100.0};
}

bool any_modifier(const tk::Modifiers& m) { return m.alt || m.ctrl || m.shift || m.mac_cmd || m.command; }

bool differs(const Zoom& a, const Zoom& b) { return a.scale != b.scale || a.x != b.x || a.y != b.y; }

std::optional<std::size_t> key_at(const std::vector<core::ZoomKeyframe>& keys, Tick t) {
    const auto it = std::lower_bound(keys.begin(), keys.end(), t,
                                     [](const core::ZoomKeyframe& k, Tick at) { return k.at < at; });
    if (it == keys.end() || it->at != t) return std::nullopt;
    return static_cast<std::size_t>(it - keys.begin());
}

std::string drag_key(std::uint32_t id) { return fmt::format("preview_zoom_drag:{}", id); }

}  // namespace

double wheel_factor(std::span<const tk::Event> events) {
    double sum = 0;
    for (const tk::Event& e : events) {
        const auto* w = std::get_if<tk::WheelEvent>(&e);
        if (w == nullptr || any_modifier(w->modifiers)) continue;
        const double unit = w->unit == tk::WheelUnit::Line ? 32.0 : w->unit == tk::WheelUnit::Page ? 180.0 : 1.0;
        sum += static_cast<double>(w->delta.y) * unit;
    }
    return std::exp(0.004 * std::clamp(sum, -500.0, 500.0));
}

double wheel_factor(const tk::Context& ctx) { return wheel_factor(ctx.input().events); }

Zoom wheel_zoom(const Zoom& view, Uv anchor, double factor) {
    const double upper = std::max(view.scale, kMaxWheelScale);
    const double scale = std::clamp(factor * view.scale, 1.0, upper);
    if (scale == view.scale) return view;
    Zoom out{view.x + anchor[0] / view.scale - anchor[0] / scale, view.y + anchor[1] / view.scale - anchor[1] / scale,
             scale};
    return out.fit_to_source();
}

Zoom pan(const Zoom& view, tk::Vec2 delta, const tk::Rect& area) {
    Zoom out = view;
    out.x = view.x - (static_cast<double>(delta.x) / area.width()) / view.scale;
    out.y = view.y - (static_cast<double>(delta.y) / area.height()) / view.scale;
    return out.fit_to_source();
}

std::optional<Zoom> region_zoom(const Zoom& view, const tk::Rect& area, const tk::Rect& region) {
    if (region.width() < kMinRegion || region.height() < kMinRegion) return std::nullopt;
    const Uv u = viewport_uv(area, clamped_into(area, region.center()));
    const double k = std::max(static_cast<double>(region.width()) / area.width(),
                              static_cast<double>(region.height()) / area.height());
    Zoom out{view.x + u[0] / view.scale, view.y + u[1] / view.scale,
             std::clamp(view.scale / k, 1.0, std::max(view.scale, kMaxWheelScale))};
    return out.fit_to_source();
}

Uv viewport_uv(const tk::Rect& area, tk::Vec2 p) {
    const tk::Vec2 q = clamped_into(area, p);
    const tk::Vec2 c = area.center();
    return {(static_cast<double>(q.x) - c.x) / area.width(), (static_cast<double>(q.y) - c.y) / area.height()};
}

tk::Rect screen_area(const tk::Rect& preview, const core::Style& style, core::PixelSize source,
                     core::PixelSize canvas) {
    const core::PixelSize cropped = style.crop.dimensions(source.width, source.height);
    if (cropped.width == 0 || cropped.height == 0 || canvas.width == 0 || canvas.height == 0) {
        return {preview.center(), preview.center()};
    }
    const double cw = cropped.width, ch = cropped.height, CW = canvas.width, CH = canvas.height;
    const double f = std::min(CW / cw, CH / ch) * style.screen_percent / 100.0;
    const float w = static_cast<float>(preview.width() * (cw * f / CW));
    const float h = static_cast<float>(preview.height() * (ch * f / CH));
    const tk::Vec2 c = preview.center();
    return {{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}};
}

core::Point to_cropped(const core::Crop& crop, core::Point p) {
    const CropFrame f = frame_of(crop);
    return {(p.x - f.ox) / f.sx, (p.y - f.oy) / f.sy};
}

core::Point to_source(const core::Crop& crop, core::Point q) {
    const CropFrame f = frame_of(crop);
    return {f.ox + f.sx * q.x, f.oy + f.sy * q.y};
}

Written write_key(std::vector<core::ZoomKeyframe> keys, const core::Crop& crop, Tick t, Tick segment_start,
                  const Zoom& old_view, const Zoom& shown) {
    const core::Point target = to_source(crop, {shown.x, shown.y});
    if (const auto at = key_at(keys, t)) {
        keys[*at].target = core::ZoomTarget::point(target);
        keys[*at].scale = shown.scale;
        return {std::move(keys), *at};
    }
    const bool none_before = keys.empty() || !(keys.front().at < t);
    if (none_before && segment_start < t) {
        const Tick hold = std::max(segment_start, t - Tick::from_seconds(kHoldBefore));
        keys.insert(keys.begin(), core::ZoomKeyframe{false, hold, old_view.scale,
                                                     core::ZoomTarget::point(to_source(crop, {old_view.x, old_view.y}))});
    }
    const auto place = std::lower_bound(keys.begin(), keys.end(), t,
                                        [](const core::ZoomKeyframe& k, Tick at) { return k.at < at; });
    const auto index = static_cast<std::size_t>(place - keys.begin());
    keys.insert(place, core::ZoomKeyframe{false, t, shown.scale, core::ZoomTarget::point(target)});
    return {std::move(keys), index};
}

Result show(tk::Ui& ui, const tk::Rect& preview, clip::Clip& clip, bool& playing) {
    if (!(preview.width() > 0) || !(preview.height() > 0)) return {};
    const core::Manifest& m = clip.project.manifest;
    const core::Style& style = m.style;
    if (style.hide_screen || style.disable_zoom) return {};
    tk::Context& ctx = ui.ctx();
    const core::PixelSize source{clip.screen().width(), clip.screen().height()};
    const core::PixelSize canvas{clip.canvas.first, clip.canvas.second};
    const tk::Rect area = screen_area(preview, style, source, canvas);
    if (!(area.width() > 0) || !(area.height() > 0)) return {};

    const Tick t = clip.source_playhead;
    const Zoom engine = clip.project.frame_state_at(t).zoom;
    const core::Point centre = to_cropped(style.crop, {engine.x, engine.y});
    const Zoom current{centre.x, centre.y, engine.scale};

    const std::uint32_t id = tk::id_of("screen_zoom");
    // Beneath the camera, element and caption handles drawn over the preview after it.
    tk::Response r = tk::interact_beneath(ui, id, area, tk::Sense::ClickAndDrag);
    if (r.clicked || r.drag_started) {
        clip.section = inspector::Section::Zoom;
        clip.selected_key = key_at(m.zoom, t);
        playing = false;
    }
    const bool live = clip.section == inspector::Section::Zoom && !playing;
    ctx.record_access({id, tk::AccessRole::Other, std::string(kAccessName.get()), live, std::nullopt, "", area.min,
                       area.max});
    const std::string drag_id = drag_key(id);
    if (!live) {
        if (r.hovered) {
            ctx.set_cursor(tk::CursorIcon::PointingHand);
            r.on_hover_text(std::string(kClickHint.get()));
        }
        ctx.set_temp<Drag>(drag_id, nullptr);
        return {};
    }

    const bool region_mode = shortcuts::holds(shortcuts::held_modifiers(), shortcuts::preview_modifier(ctx, shortcuts::PreviewGesture::zoom_area));
    if (r.hovered || r.dragged) {
        ctx.set_cursor(region_mode ? tk::CursorIcon::Crosshair : r.dragged ? tk::CursorIcon::Grabbing : tk::CursorIcon::Grab);
    }
    ImDrawList* painter = ui.painter();
    const float radius = std::clamp(
        std::round(preview.height() * static_cast<float>(style.corner_radius_px) / static_cast<float>(canvas.height)),
        0.0f, 255.0f);
    painter->AddRect(im(area.min), im(area.max), kAccent.packed(), radius, 0, 1.0f);

    std::optional<Zoom> pending;
    bool wheel_change = false;
    const ImGuiIO& io = ImGui::GetIO();
    const bool any_button = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
    const double factor = wheel_factor(ctx);
    if (r.hovered && !any_button && factor != 1.0 && r.interact_pointer) {
        pending = wheel_zoom(current, viewport_uv(area, *r.interact_pointer), factor);
        wheel_change = true;
    }

    if (r.drag_started && r.press_origin) {
        ctx.set_temp(drag_id, std::make_shared<const Drag>(Drag{*r.press_origin, current, region_mode}));
    }
    const std::shared_ptr<const Drag> drag = ctx.temp<Drag>(drag_id);
    const std::optional<tk::Vec2> pointer = r.interact_pointer ? r.interact_pointer
                                            : ImGui::IsMousePosValid() ? std::optional<tk::Vec2>(tk::Vec2{io.MousePos.x, io.MousePos.y})
                                                                       : std::nullopt;
    if ((r.dragged || r.drag_stopped) && drag && pointer) {
        if (drag->region) {
            const tk::Vec2 a = clamped_into(area, drag->origin), b = clamped_into(area, *pointer);
            const tk::Rect region{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
            if (const auto v = region_zoom(drag->start, area, region)) {
                const tk::Vec2 c = area.center();
                const float k = static_cast<float>(drag->start.scale);
                const tk::Vec2 shown_centre{c.x + static_cast<float>(v->x - drag->start.x) * k * area.width(),
                                            c.y + static_cast<float>(v->y - drag->start.y) * k * area.height()};
                const float ratio = static_cast<float>(drag->start.scale / v->scale);
                const tk::Vec2 half{area.width() * ratio / 2, area.height() * ratio / 2};
                painter->PushClipRect(im(area.min), im(area.max), true);
                const ImVec2 lo{shown_centre.x - half.x, shown_centre.y - half.y};
                const ImVec2 hi{shown_centre.x + half.x, shown_centre.y + half.y};
                painter->AddRectFilled(lo, hi, at_alpha(kAccent, 38).packed());
                painter->AddRect(lo, hi, kAccent.packed(), 0, 0, 1.0f);
                painter->PopClipRect();
                if (r.drag_stopped) pending = *v;
            }
        } else {
            pending = pan(drag->start, {pointer->x - drag->origin.x, pointer->y - drag->origin.y}, area);
        }
    }
    if (r.drag_stopped) ctx.set_temp<Drag>(drag_id, nullptr);

    // The scale badge.
    const Zoom shown = pending.value_or(current);
    const std::string badge = fmt::format("{:.2f}\u00d7", shown.scale);
    const tk::FontId mono{12, tk::kMonospace};
    const tk::Vec2 text = ui.text_size(badge, mono);
    const ImVec2 box{area.min.x + 8, area.min.y + 8};
    painter->AddRectFilled(box, {box.x + text.x + 12, box.y + text.y + 6}, tk::Color32::black_alpha(195).packed(), 4);
    painter->AddText(ui.font(mono), 12, {box.x + 6, box.y + 3}, tk::Color32::white().packed(), badge.c_str());

    if (!differs(shown, current)) return {};
    const auto segment = m.segment_at(t);
    Written w = write_key(m.zoom, style.crop, t, segment ? segment->start : t, current, shown);
    if (auto done = clip.zoom(std::move(w.keys), w.index); !done) return done;
    if (wheel_change) {
        clip.commit_at = ctx.time() + kWheelWindow;
        ctx.request_repaint_after(kWheelRepaint);
    }
    ctx.request_repaint();
    return {};
}

}  // namespace orvo::ui::preview_zoom
