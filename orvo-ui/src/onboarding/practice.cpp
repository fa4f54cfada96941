#include "orvo_ui/onboarding/practice.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvo::ui::onboarding {

namespace {

// The drawing stage names the key through the drawing-key words, so its text
// says "Option" where the user's draw key goes.
constexpr std::array<Text, 6> kInstructions{{
    {"Порухайте мишею всередині поля.", "Move your pointer across the pad."},
    {"Клацніть лівою кнопкою по мішені.", "Left-click the target."},
    {"Тепер клацніть по мішені правою кнопкою або двома пальцями на трекпаді.",
     "Now right-click the target, or click with two fingers on a trackpad."},
    {"Затисніть Option і протягніть мишею, щоб намалювати лінію.", "Hold Option and drag to draw a line."},
    {"Відпустіть клавішу й подивіться, як зникає лінія.", "Release the modifier key and watch the line fade."},
    {"Готово. Під час запису такі штрихи можна редагувати на доріжці анотацій.",
     "Done. In a recording, you can edit these strokes on the annotations track."},
}};

constexpr float kRippleSeconds = 0.6f;
constexpr float kFadeSeconds = 1.5f;

float distance(tk::Vec2 a, tk::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
tk::Vec2 minus(tk::Vec2 a, tk::Vec2 b) { return {a.x - b.x, a.y - b.y}; }
tk::Vec2 plus(tk::Vec2 a, tk::Vec2 b) { return {a.x + b.x, a.y + b.y}; }
tk::Vec2 limited(tk::Vec2 p, const tk::Rect& r) {
    return {std::clamp(p.x, r.min.x, r.max.x), std::clamp(p.y, r.min.y, r.max.y)};
}
ImVec2 im(tk::Vec2 p) { return {p.x, p.y}; }

tk::Color32 accent(const tk::Ui& ui) {
    return ui.visuals().dark_mode ? tk::Color32::rgb(0xF8BF66) : tk::Color32::rgb(0x964F10);
}
// Every channel of the premultiplied colour scaled by f and rounded.
tk::Color32 faded(tk::Color32 c, float f) {
    const auto scale = [f](std::uint8_t v) { return std::uint8_t(std::lround(std::clamp(float(v) * f, 0.0f, 255.0f))); };
    return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

}  // namespace

const Text& instruction(PracticeStage stage) { return kInstructions.at(std::size_t(stage)); }

bool Practice::advance(const Input& in) {
    const tk::Vec2 origin = in.pad.min;
    const tk::Vec2 c = in.pad.center();
    const bool on_target = in.pointer && distance(*in.pointer, c) <= kTargetRadius;
    bool crosshair = false;
    switch (stage) {
        case PracticeStage::Move:
            if (in.pointer) {
                const tk::Vec2 at = minus(*in.pointer, origin);
                if (!entry_point) entry_point = at;
                if (distance(at, *entry_point) >= 24) stage = PracticeStage::LeftClick;
            } else {
                entry_point.reset();
            }
            break;
        case PracticeStage::LeftClick:
        case PracticeStage::RightClick: {
            const bool left = stage == PracticeStage::LeftClick;
            if (on_target && (left ? in.primary_click : in.secondary_click)) {
                ripple = Ripple{minus(c, origin), in.now};
                stage = left ? PracticeStage::RightClick : PracticeStage::Draw;
            }
            break;
        }
        case PracticeStage::Draw:
        case PracticeStage::Release:
            if (in.held) {
                crosshair = in.hovered_or_dragged;
                if (in.dragging && in.interaction) {
                    const tk::Vec2 q = minus(limited(*in.interaction, in.pad), origin);
                    if (points.empty() && in.press_origin) points.push_back(minus(limited(*in.press_origin, in.pad), origin));
                    if (points.size() < kMaxPoints && (points.empty() || distance(points.back(), q) >= 2)) points.push_back(q);
                    if (distance(q, points.front()) > 10) stage = PracticeStage::Release;
                } else if (stage == PracticeStage::Draw) {
                    points.clear();
                }
            } else if (stage == PracticeStage::Release) {
                released_at = in.now;
                stage = PracticeStage::Done;
            } else {
                points.clear();
            }
            break;
        case PracticeStage::Done: break;
    }
    return crosshair;
}

void show(Practice& practice, tk::Ui& ui) {
    tk::Context& ctx = ui.ctx();
    // 1. The instruction, with the user's drawing key named, wrapped at blanks to the card's width.
    design::wrapped_text(ui, shortcuts::ink_text(ctx, instruction(practice.stage)));

    // 2. The pad.
    const tk::Response r = ui.allocate_response({ui.available_width(), kPadHeight}, "practice-pad", tk::Sense::ClickAndDrag);
    const std::string name(kPadLabel.get());
    ctx.record_access({r.id, tk::AccessRole::Other, name, false, std::nullopt, "", r.rect.min, r.rect.max});
    ImDrawList* paint = ui.painter();
    paint->PushClipRect(im(r.rect.min), im(r.rect.max), true);
    paint->AddRectFilled(im(r.rect.min), im(r.rect.max), ui.visuals().extreme_bg_color.packed(), 8);
    const tk::Stroke outline = ui.visuals().widgets.noninteractive.bg_stroke;
    paint->AddRect(im(r.rect.min), im(r.rect.max), outline.color.packed(), 8, 0, outline.width);

    // 3.-5. The frame's input.
    Practice::Input in;
    in.pad = r.rect;
    in.now = ctx.time();
    if (r.hovered) in.pointer = r.interact_pointer;
    in.hovered_or_dragged = r.hovered || r.dragged;
    const auto bindings = Bindings::installed(ctx);
    in.held = shortcuts::holds(shortcuts::held_modifiers(), shortcuts::gesture_modifier(bindings->recording.draw));
    in.primary_click = r.clicked;
    in.secondary_click = r.secondary_clicked;
    in.dragging = r.dragged && !r.drag_stopped;
    in.interaction = r.interact_pointer;
    in.press_origin = r.press_origin;

    // 6. The stage's picture, then its change.
    const tk::Vec2 c = r.rect.center();
    const tk::Color32 colour = accent(ui);
    switch (practice.stage) {
        case PracticeStage::Move: {
            const ImU32 weak = ui.visuals().weak_text().packed();
            const tk::Vec2 tip{c.x + 32, c.y};
            paint->AddLine(im({c.x - 32, c.y}), im(tip), weak, 1.5f);
            const float a = 36.0f * std::numbers::pi_v<float> / 180.0f;
            for (const float side : {-1.0f, 1.0f})
                paint->AddLine(im(tip), im({tip.x - 16 * std::cos(a), tip.y + side * 16 * std::sin(a)}), weak, 1.5f);
            break;
        }
        case PracticeStage::LeftClick:
        case PracticeStage::RightClick:
            paint->AddCircle(im(c), 17, colour.packed(), 0, 2);
            paint->AddCircleFilled(im(c), 4, colour.packed());
            break;
        default: break;
    }
    if (practice.advance(in)) ctx.set_cursor(tk::CursorIcon::Crosshair);
    if (practice.stage == PracticeStage::Done)
        design::Icon{0xE06C}.paint(ui, {r.rect.max.x - 16, r.rect.min.y + 16}, 16, colour);

    // 7. The click ripple.
    if (practice.ripple) {
        const float t = float((in.now - practice.ripple->start) / kRippleSeconds);
        if (t < 1) {
            paint->AddCircle(im(plus(r.rect.min, practice.ripple->centre)), 8 + 26 * t, faded(colour, 1 - t).packed(), 0, 2);
            ctx.request_repaint();
        }
    }
    // 8. The line, fading once the key is up.
    const float f = practice.released_at
                        ? std::clamp(1.0f - float((in.now - *practice.released_at) / kFadeSeconds), 0.0f, 1.0f)
                        : 1.0f;
    if (practice.points.size() >= 2 && f > 0) {
        std::vector<ImVec2> line;
        line.reserve(practice.points.size());
        for (const tk::Vec2 p : practice.points) line.push_back(im(plus(r.rect.min, p)));
        paint->AddPolyline(line.data(), int(line.size()), faded(colour, f).packed(), 0, 3);
    }
    if (practice.released_at) ctx.request_repaint();
    paint->PopClipRect();

    // 9. Once done, the way back to the start.
    if (practice.stage == PracticeStage::Done) {
        tk::Button again;
        again.content = {tk::Atom::of_text(std::string(kTryAgain.get()), {})};
        const tk::Response b = tk::button(ui, std::move(again));
        ctx.record_access({b.id, tk::AccessRole::Button, std::string(kTryAgain.get()), false, std::nullopt, "", b.rect.min,
                           b.rect.max});
        if (b.clicked) practice.reset();
    }
}

}  // namespace orvo::ui::onboarding
