#include "orvo_ui/elements/placement.hpp"

#include "mapping.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/clip/clip.hpp"

#include "orvo_i18n/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvo::ui::elements::placement {

namespace {

using Type = core::GraphicKind::Type;

constexpr Text kLineHint{"Протягніть, щоб провести лінію · Shift — горизонтально чи вертикально · Esc — вказівник",
                         "Drag to draw a line · Shift for horizontal or vertical · Esc for selection"};
constexpr Text kRectangleHint{"Протягніть, щоб намалювати прямокутник · Shift — квадрат · Esc — вказівник",
                              "Drag to draw a rectangle · Shift for a square · Esc for selection"};
constexpr Text kEllipseHint{"Протягніть, щоб намалювати овал · Shift — коло · Esc — вказівник",
                            "Drag to draw an oval · Shift for a circle · Esc for selection"};
constexpr Text kOtherHint{"Протягніть мишкою, щоб намалювати · Esc — вказівник", "Drag to draw · Esc for selection"};
constexpr Text kTooMany{"Досягнуто межі у 64 елементи", "This project already contains 64 elements"};

constexpr float kLeast = 3.0f;  // points an element spans at the least

bool is_line(Type t) { return t == Type::line || t == Type::arrow; }

tk::Vec2 clamped(const tk::Rect& r, tk::Vec2 p) {
    return {std::clamp(p.x, r.min.x, r.max.x), std::clamp(p.y, r.min.y, r.max.y)};
}

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

// One side's direction of a squared drag: -1 or +1; a drag without movement
// along the axis goes towards the bounds' far half.
float direction(float start, float end, float centre) {
    if (end < start) return -1;
    if (end > start) return 1;
    return start > centre ? -1.0f : 1.0f;
}

// The last primary release of the frame's input: where it happened and the modifiers held.
std::optional<tk::ButtonEvent> last_release(const tk::Context& ctx) {
    std::optional<tk::ButtonEvent> out;
    for (const tk::Event& e : ctx.input().events) {
        const auto* b = std::get_if<tk::ButtonEvent>(&e);
        if (b != nullptr && b->button == tk::PointerButton::Primary && !b->pressed) out = *b;
    }
    return out;
}

bool any_button_down() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
}

void paint_hint(tk::Ui& ui, const tk::Rect& bounds, const std::string& text) {
    const tk::FontId font = ui.style().font(tk::kSmall);
    const float wrap = std::max(1.0f, bounds.width() - 32);
    // A preview too low for the whole hint shows the lines that fit, the last ending in an ellipsis.
    const float line_height = font.size * 1.2f;
    const std::size_t fit = std::max<std::size_t>(1, std::size_t(std::max(0.0f, bounds.height() - 14) / line_height));
    const std::vector<std::string> lines = design::wrapped_lines(ui, text, font, wrap, fit);
    float width = 0, height = 0;
    for (const std::string& line : lines) {
        const tk::Vec2 size = ui.text_size(line, font);
        width = std::max(width, size.x);
        height += line_height;
    }
    ImDrawList* painter = ui.painter();
    painter->PushClipRect(im(bounds.min), im(bounds.max), true);
    const float left = bounds.center().x - (width + 16) / 2, top = bounds.min.y + 6;
    // A preview too small for the whole hint shows it clipped.
    if (width + 16 > bounds.width() + 0.5f || top + height + 8 > bounds.max.y + 0.5f) ui.ctx().note_cut_text(text);
    const tk::Visuals& v = ui.visuals();
    painter->AddRectFilled({left, top}, {left + width + 16, top + height + 8}, v.extreme_bg_color.packed(), 5);
    float y = top + 4;
    for (const std::string& line : lines) {
        painter->AddText(ui.font(font), font.size, {left + 8, y}, v.text_color().packed(), line.c_str());
        y += line_height;
    }
    painter->PopClipRect();
}

}  // namespace

bool on_screen(Type type) { return type == Type::redact || type == Type::blur || type == Type::spotlight; }

std::optional<std::pair<tk::Vec2, tk::Vec2>> dragged_points(const Placement& placement, tk::Vec2 start, tk::Vec2 end,
                                                           const tk::Rect& bounds, bool constrain) {
    const Type type = placement.kind.type();
    const tk::Vec2 s = clamped(bounds, start);
    tk::Vec2 e = clamped(bounds, end);
    if (constrain) {
        if (type == Type::rectangle || type == Type::ellipse) {
            const tk::Vec2 c = bounds.center();
            const float dx = direction(s.x, e.x, c.x), dy = direction(s.y, e.y, c.y);
            float side = std::max(std::abs(e.x - s.x), std::abs(e.y - s.y));
            side = std::min(side, dx < 0 ? s.x - bounds.min.x : bounds.max.x - s.x);
            side = std::min(side, dy < 0 ? s.y - bounds.min.y : bounds.max.y - s.y);
            e = {s.x + dx * side, s.y + dy * side};
        } else if (type == Type::line) {
            if (std::abs(e.x - s.x) >= std::abs(e.y - s.y)) {
                e.y = s.y;
            } else {
                e.x = s.x;
            }
        }
    }
    const float w = std::abs(e.x - s.x), h = std::abs(e.y - s.y);
    if (is_line(type) ? std::hypot(w, h) < kLeast : (w < kLeast || h < kLeast)) return std::nullopt;
    if (placement.keep_aspect && placement.aspect > 0) {
        const float kept_h = std::min(h, w / placement.aspect);
        const float kept_w = placement.aspect * kept_h;
        e = {s.x + (e.x < s.x ? -kept_w : kept_w), s.y + (e.y < s.y ? -kept_h : kept_h)};
    }
    if (is_line(type)) return std::pair{s, e};
    return std::pair{tk::Vec2{std::min(s.x, e.x), std::min(s.y, e.y)}, tk::Vec2{std::max(s.x, e.x), std::max(s.y, e.y)}};
}

core::Graphic new_element(const core::GraphicKind& kind, core::Point a, core::Point b, core::Trim range) {
    core::Graphic g;
    g.kind = kind;
    g.range = range;
    g.a = a;
    g.b = b;
    g.stroke = 0.009f;
    g.filled = false;
    g.visible = true;
    const Type t = kind.type();
    g.color = on_screen(t) ? core::Rgb{26, 27, 32} : t == Type::text ? core::Rgb{255, 255, 255} : core::Rgb{255, 184, 55};
    g.opacity = t == Type::spotlight ? 170 : 255;
    return g;
}

std::string hint(const tk::Context& ctx, Type type) {
    const Text& text = type == Type::line ? kLineHint
                       : type == Type::rectangle ? kRectangleHint
                       : type == Type::ellipse ? kEllipseHint
                                               : kOtherHint;
    std::string out(text.get());
    const std::string word(shortcuts::gesture_word(Bindings::installed(ctx)->shape));
    for (std::size_t at = out.find("Shift"); at != std::string::npos; at = out.find("Shift", at + word.size())) {
        out.replace(at, 5, word);
    }
    return out;
}

std::optional<core::Trim> new_range(const clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const Tick edited = m.edited_duration();
    if (!(edited > Tick::zero())) return std::nullopt;
    const bool past_end = !(clip.playhead < edited);
    const Tick t = playhead_source_time(clip);
    const auto span = m.segment_at(t);
    if (!span) return std::nullopt;
    if (past_end) return *span;
    if (!(t < span->end)) return std::nullopt;
    return core::Trim{t, span->end};
}

std::expected<void, core::AppError> draw_placement(tk::Ui& ui, tk::Rect preview, clip::Clip& clip,
                                                   bool& inspector_visible, bool compact) {
    if (!clip.placement) return {};
    Placement& p = *clip.placement;
    const Type type = p.kind.type();
    const Mapping map = mapping(clip, preview);
    const tk::Rect bounds = map.points_of(type);
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) return {};
    const std::optional<core::Trim> range = new_range(clip);
    if (!range) return {};
    tk::Context& ctx = ui.ctx();

    const std::uint32_t id = tk::id_of("draw_element");
    const tk::Response r = tk::interact(ui, id, bounds, tk::Sense::Drag);
    const std::string text = hint(ctx, type);
    ctx.record_access({id, tk::AccessRole::Other, text, p.dragging, std::nullopt, "", bounds.min, bounds.max});
    if (r.hovered) ctx.set_cursor(tk::CursorIcon::Crosshair);
    if (r.drag_started && r.press_origin) {
        p.dragging = bounds.contains(*r.press_origin);
        p.start = *r.press_origin;
    }
    if (!p.dragging) {
        paint_hint(ui, bounds, text);
        return {};
    }

    ctx.set_cursor(tk::CursorIcon::Crosshair);
    std::optional<tk::Vec2> end;
    tk::Modifiers held;
    const bool released = r.drag_stopped;
    const std::optional<tk::ButtonEvent> release = released ? last_release(ctx) : std::nullopt;
    if (release) {
        end = release->pos;
        held = release->modifiers;
    } else {
        if (r.interact_pointer) {
            end = r.interact_pointer;
        } else if (ImGui::IsMousePosValid()) {
            end = tk::Vec2{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
        }
        held = shortcuts::held_modifiers();
    }
    p.sketch.reset();
    if (end) {
        const bool constrain = shortcuts::holds(held, shortcuts::preview_modifier(ctx, shortcuts::PreviewGesture::shape));
        if (const auto points = dragged_points(p, p.start, *end, bounds, constrain)) {
            const core::Point a = normalised(bounds, clamped(bounds, points->first));
            const core::Point b = normalised(bounds, clamped(bounds, points->second));
            p.sketch = new_element(p.kind, a, b, *range);
        }
    }
    if (p.sketch && !is_line(type)) {
        ui.painter()->AddRect(im(on_preview(bounds, p.sketch->a)), im(on_preview(bounds, p.sketch->b)),
                              kAccent.packed(), 0, 0, 1.0f);
    }

    std::expected<void, core::AppError> result;
    if (released) {
        p.dragging = false;
        std::optional<core::Graphic> added = std::move(p.sketch);
        p.sketch.reset();
        if (added) {
            const std::size_t index = clip.project.manifest.graphics.size();
            if (index >= kMaxElements) {
                result = std::unexpected(core::AppError{std::string(kTooMany.get()), {}});
            } else {
                const bool is_text = type == Type::text;
                std::vector<core::Graphic> list = clip.project.manifest.graphics;
                list.push_back(std::move(*added));
                result = clip.graphics(std::move(list));
                if (result) {
                    clip.selected_graphic = index;
                    clip.section = inspector::Section::ElementProperties;
                    if (!compact || is_text) inspector_visible = true;
                    if (is_text) ctx.set_temp_flag(text_focus_key(index), true);
                    ctx.request_repaint();
                }
            }
        }
    } else if (!any_button_down()) {
        p.dragging = false;
        p.sketch.reset();
    }
    // The session may have dropped the tool in the meantime (it never does here).
    const core::Graphic* shown = clip.placement && clip.placement->sketch ? &*clip.placement->sketch : nullptr;
    if (auto drawn = clip.draw(shown); !drawn && result) return drawn;
    return result;
}

}  // namespace orvo::ui::elements::placement
