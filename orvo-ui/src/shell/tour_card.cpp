// The tour's cards over the dimmed screen with a spotlight on the control a
// step points at, and the outline of that control on the editing steps.

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/onboarding/practice.hpp"
#include "orvo_ui/shell/onboarding.hpp"
#include "texts.hpp"

#include <imgui.h>

#include <algorithm>

namespace orvo::ui::shell {

namespace {

ImVec2 im(tk::Vec2 p) { return {p.x, p.y}; }

constexpr tk::Color32 kPracticeFill = tk::Color32::rgb(0xC43E29);

// The card's place in the modal ids: 0 for step 1, 1 for step 7, 2 for step 2.
int card_index(std::uint64_t step) { return step == 1 ? 0 : step == 7 ? 1 : 2; }

void paint_dimming(ImDrawList* list, const tk::Rect& r, const std::optional<tk::Rect>& hole, tk::Color32 dim,
                   tk::Color32 accent) {
    const ImU32 c = dim.packed();
    if (!hole) {
        list->AddRectFilled(im(r.min), im(r.max), c);
        return;
    }
    const tk::Rect& h = *hole;
    list->AddRectFilled(im(r.min), im({r.max.x, h.min.y}), c);
    list->AddRectFilled(im({r.min.x, h.max.y}), im(r.max), c);
    list->AddRectFilled(im({r.min.x, h.min.y}), im({h.min.x, h.max.y}), c);
    list->AddRectFilled(im({h.max.x, h.min.y}), im({r.max.x, h.max.y}), c);
    list->AddRect(im(h.min), im(h.max), accent.packed(), 6, 0, 2);
}

}  // namespace

CardPlacement card_placement(const tk::Rect& screen, const std::optional<tk::Rect>& target, std::optional<tk::Vec2> card) {
    const tk::Rect& r = screen;
    const tk::Rect c = r.expand(-10);
    CardPlacement p;
    p.width = std::clamp(c.width() - 40, 100.0f, 366.0f);
    if (target) {
        const tk::Rect g = target->expand(4);
        const tk::Rect h{{std::max(g.min.x, r.min.x), std::max(g.min.y, r.min.y)},
                         {std::min(g.max.x, r.max.x), std::min(g.max.y, r.max.y)}};
        if (h.max.x > h.min.x && h.max.y > h.min.y) p.hole = h;
    }
    if (p.hole) {
        const tk::Rect& h = *p.hole;
        const float x = std::clamp(h.center().x - (p.width + 40) / 2, c.min.x, std::max(c.min.x, c.max.x - p.width - 40));
        const bool above = r.center().y <= h.center().y;
        if (above) {
            p.anchor = {x, h.min.y - 10};
            p.pivot = {0, 1};
        } else {
            p.anchor = {x, h.max.y + 10};
            p.pivot = {0, 0};
        }
        if (!card) return p;
        // The card's top left corner at each place it may take, the first that fits inside C.
        const tk::Vec2 size = *card;
        const auto fits = [&](tk::Vec2 at) {
            return at.x >= c.min.x && at.y >= c.min.y && at.x + size.x <= c.max.x && at.y + size.y <= c.max.y;
        };
        const float cx = std::clamp(x, c.min.x, std::max(c.min.x, c.max.x - size.x));
        const float cy = std::clamp(h.center().y - size.y / 2, c.min.y, std::max(c.min.y, c.max.y - size.y));
        const tk::Vec2 upper{cx, h.min.y - 10 - size.y}, lower{cx, h.max.y + 10};
        const tk::Vec2 places[] = {above ? upper : lower, above ? lower : upper, {h.max.x + 10, cy}, {h.min.x - 10 - size.x, cy}};
        p.pivot = {0, 0};
        for (const tk::Vec2 at : places) {
            if (!fits(at)) continue;
            p.anchor = at;
            return p;
        }
        // Nowhere beside the hole: the card moves in from the edges, over the hole if it must.
        const tk::Vec2 first = above ? upper : lower;
        p.anchor = {cx, std::clamp(first.y, c.min.y, std::max(c.min.y, c.max.y - size.y))};
    } else {
        p.anchor = r.center();
        p.pivot = {0.5f, 0.5f};
    }
    return p;
}

bool Tour::show(tk::Context& ctx) {
    // 1.
    shown_target.reset();
    if (step == 0) return false;
    const std::optional<tk::Rect> taken = std::exchange(target, std::nullopt);
    shown_target = taken;
    const tk::Visuals& visuals = ctx.style().visuals;
    const tk::Color32 accent = visuals.selection.stroke.color;
    // 2. The editing steps outline their control only.
    if (in_editor_step(step)) {
        if (taken) {
            const tk::Rect o = taken->expand(-1);
            tk::painter_on(tk::PaintLayer::Foreground)->AddRect(im(o.min), im(o.max), accent.packed(), 4, 0, 1.5f);
        }
        return false;
    }
    // 3. A card.
    const tk::Vec2 size = ctx.viewport().inner_size;
    const tk::Rect r{{0, 0}, size};
    const CardPlacement place = card_placement(r, taken, card_size);
    const tk::Color32 dim = tk::Color32::black_alpha(visuals.dark_mode ? 104 : 64);

    std::uint64_t action = 0;
    bool practice_request = false;
    const std::uint64_t shown = step;
    tk::Modal modal;
    modal.id = "guided-tour" + std::to_string(card_index(shown));
    modal.frame.fill = visuals.window_fill;
    modal.frame.stroke = visuals.window_stroke;
    modal.frame.shadow = visuals.window_shadow;
    modal.frame.rounding = tk::Corners::same(12);
    modal.position = place.anchor;
    modal.pivot = place.pivot;
    modal.backdrop = [&](ImDrawList* list) { paint_dimming(list, r, place.hole, dim, accent); };

    // 6. Escape while this card is the topmost modal.
    const std::uint32_t key = ImGui::GetID(("##modal/" + modal.id).c_str());
    const auto& previous = ctx.previous_modal_stack();
    if (!previous.empty() && previous.back() == key && ctx.consume_key(0, tk::Key::Escape)) action = kHideTour;

    float body_height = 0;
    const tk::ModalResponse drawn = tk::show_modal(ctx, modal, [&](tk::Ui& ui) {
        ui.set_width(std::max(1.0f, std::min(place.width + 36, r.width() - 24)));
        ui.spacing().item_spacing.y = 0;
        if (design::dialog::header(ui, design::Icon{tour_icon(shown)}, tour_title(shown), true)) action = kHideTour;
        design::dialog::body(ui, [&](tk::Ui& body) {
            tk::ScrollArea area;
            area.id_salt = "tour-card-body";
            // Where the header and footer take more than 198 points (their buttons wrapped
            // on a narrow screen), the body is lower still, so that the card fits inside C.
            area.max_height = std::max(48.0f, std::min(r.height() - 198, r.height() - 20 - card_chrome));
            body_height = tk::scroll_area(body, area, [&](tk::Ui& in) {
                tk::label(in, tour_counter(shown), {}, in.visuals().weak_text());
                if (shown == 2) {
                    in.horizontal([&](tk::Ui& row) {
                        for (std::uint64_t m = 0; m < 3; ++m) {
                            tk::Button b;
                            b.content = {tk::Atom::of_text(std::string(texts::tour_modes[m].get()), {})};
                            b.selected = capture_mode == m;
                            if (tk::button(row, std::move(b)).clicked) capture_mode = m;
                        }
                    });
                    design::wrapped_text(in, std::string(texts::tour_mode_texts[std::min<std::uint64_t>(capture_mode, 2)].get()));
                    in.add_space(5);
                }
                if (shown == 7) {
                    onboarding::show(practice, in);
                    design::wrapped_text(in, tour_body(shown));
                } else {
                    design::wrapped_text(in, shortcuts::ink_text(ctx, tour_body_text(shown)));
                }
            }).rect.height();
        });
        tk::separator(ui);
        tk::Frame footer;
        footer.inner_margin = {18, 18, 12, 12};
        tk::show_frame(ui, footer, [&](tk::Ui& band) {
            design::dialog::footer(band, [&](tk::Ui& row) {
                row.spacing().item_spacing = {8, 5};
                if (shown == 2) {
                    const design::FilledAction primary =
                        design::Icon{0xE345}.filled_action(std::string(texts::tour_practice.get()), kPracticeFill, false);
                    if (primary.show(row).clicked) practice_request = true;
                    tk::Button plain;
                    plain.content = {tk::Atom::of_text(std::string(texts::tour_straight.get()), {})};
                    if (tk::button(row, std::move(plain)).clicked) action = 3;
                } else {
                    next_button(row, shown, action);
                }
                navigation(row, shown, action);
            });
        });
    });
    const tk::Vec2 drawn_size{drawn.rect.width(), drawn.rect.height()};
    if (card_size != drawn_size || card_chrome != drawn_size.y - body_height) {
        // The card is placed (and its body limited) again from its new size in the next frame.
        card_size = drawn_size;
        card_chrome = drawn_size.y - body_height;
        ctx.request_repaint();
    }
    // 7.
    apply(action, &ctx);
    return practice_request;
}

}  // namespace orvo::ui::shell
