// The menu bar drawn in the window: the titles in a row above the header,
// each opening its menu below it, and the key equivalents that the bar
// takes from the frame's input before any widget.

#include "orvo_ui/window_menu/window_menu.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/titles.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::ui::window_menu {

namespace {

using Kind = Item::Kind;

// Between an item's text and its key.
constexpr float kKeyGap = 28;

std::uint32_t menu_popup_id(std::size_t index) { return tk::id_of(fmt::format("menu_bar/menu_{}", index)); }

// Whether the key-down is the chord (Plus counts as Equals).
bool matches(const tk::KeyEvent& e, const Chord& chord) {
    return e.pressed && e.modifiers.mask() == chord.mods && matching_key(e.key) == matching_key(chord.key);
}

// The text-editing chords that a focused text field keeps.
bool editing_chord(const Chord& chord) {
    if (chord.mods == kCommand)
        return chord.key == tk::Key::A || chord.key == tk::Key::C || chord.key == tk::Key::V || chord.key == tk::Key::X ||
               chord.key == tk::Key::Z;
    return chord.mods == (kCommand | kShift) && chord.key == tk::Key::Z;
}

template <class F>
void each_leaf(const std::vector<Item>& items, F&& f) {
    for (const Item& item : items) {
        if (item.kind == Kind::Submenu) {
            each_leaf(item.items, f);
        } else {
            f(item);
        }
    }
}

// One row of an open menu: its text at the left, its key at the right.
struct MenuDrawing {
    tk::Context& ctx;
    NativeMenu::Geometry& geometry;
    float width = 0;
    std::optional<std::uint32_t> chosen;

    static float text_width(const tk::Ui& ui, const Item& item) {
        const tk::FontId body = ui.style().font(tk::kBody);
        float w = ui.text_size(item.text, body).x;
        if (item.key) w += kKeyGap + ui.text_size(shortcuts::label(*item.key), body).x;
        return w + 2 * ui.style().spacing.button_padding.x + 4;
    }

    void row(tk::Ui& ui, const Item& item) {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(item.text, {}));
        b.enabled = item.enabled;
        b.left_align = true;
        b.frame_when_inactive = false;
        b.selected = item.checked;
        b.exact_width = width;
        b.id_salt = fmt::format("menu_bar/item_{}", item.id);
        const tk::Response r = tk::button(ui, std::move(b));
        geometry.items.emplace_back(item.id, r.rect);
        if (item.kind == Kind::Language)
            ctx.record_access({r.id, tk::AccessRole::Toggle, item.text, item.checked, item.checked, "", r.rect.min,
                               r.rect.max, r.enabled});
        if (item.key) {
            const std::string keys = shortcuts::label(*item.key);
            const tk::FontId body = ui.style().font(tk::kBody);
            const tk::Vec2 size = ui.text_size(keys, body);
            const float pad = ui.style().spacing.button_padding.x + 2;
            tk::Ui at = ui.child_at({r.rect.max.x - pad - size.x, r.rect.min.y + (r.rect.height() - size.y) / 2}, size.x,
                                    tk::Layout::LeftToRight);
            const tk::Visuals& v = ui.visuals();
            const tk::Response shown = tk::label(at, keys, body, v.weak_text_color.value_or(v.text_color()));
            ctx.record_access({shown.id, tk::AccessRole::Other, keys, false, std::nullopt, "", shown.rect.min,
                               shown.rect.max, r.enabled});
        }
        if (r.clicked && r.enabled) chosen = item.id;
    }
};

}  // namespace

std::optional<Standard> NativeMenu::take_key_equivalents(tk::Context& ctx, bool text_focused) const {
    std::optional<Standard> standard;
    std::vector<tk::Event>& events = ctx.input_to_filter().events;
    for (const Menu& menu : model_.menus) {
        each_leaf(menu.items, [&](const Item& item) {
            if (!item.key || !item.enabled || (item.kind != Kind::Command && item.kind != Kind::Standard)) return;
            if (text_focused && editing_chord(*item.key)) return;
            bool pressed = false;
            std::erase_if(events, [&](const tk::Event& e) {
                const auto* key = std::get_if<tk::KeyEvent>(&e);
                if (!key || !matches(*key, *item.key)) return false;
                // A held key repeats; the item acts once per press.
                if (!key->repeat) pressed = true;
                return true;
            });
            if (!pressed) return;
            if (item.kind == Kind::Command) {
                (void)menu_event(item.id);
            } else if (!standard) {
                standard = item.standard;
            }
        });
    }
    return standard;
}

std::optional<Standard> NativeMenu::draw(tk::Context& ctx, float height) {
    geometry_ = {};
    geometry_.height = height;
    tk::Panel panel;
    panel.id = "menu_bar";
    panel.side = tk::PanelSide::Top;
    panel.exact_size = height;
    panel.frame.inner_margin = {6, 6, 1, 1};
    panel.frame.fill = ctx.style().visuals.panel_fill;
    std::optional<std::uint32_t> chosen;
    tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        tk::Ui row = ui.child_at(ui.next_position(), ui.max_width(), tk::Layout::LeftToRight, false, height - 2);
        bool any_open = false;
        for (std::size_t i = 0; i < model_.menus.size(); ++i) any_open = any_open || tk::popup_open_id(menu_popup_id(i));
        for (std::size_t i = 0; i < model_.menus.size(); ++i) {
            const Menu& menu = model_.menus[i];
            const std::uint32_t popup = menu_popup_id(i);
            tk::Button b;
            b.content.push_back(tk::Atom::of_text(menu.title, i == 0 ? tk::FontId{13, design::kInterSemiBold} : tk::FontId{}));
            b.frame_when_inactive = false;
            b.open = tk::popup_open_id(popup);
            b.min_size = {0, height - 2};
            b.id_salt = fmt::format("menu_bar/title_{}", i);
            const tk::Response r = tk::button(row, std::move(b));
            geometry_.titles.emplace_back(menu.title, r.rect);
            if (r.clicked) {
                if (tk::popup_open_id(popup)) {
                    tk::close_popup_id(popup);
                } else {
                    tk::open_popup_id(popup);
                }
            } else if (any_open && r.hovered && !tk::popup_open_id(popup)) {
                // With one menu open, pointing at another title opens that one instead.
                for (std::size_t j = 0; j < model_.menus.size(); ++j) tk::close_popup_id(menu_popup_id(j));
                tk::open_popup_id(popup);
            }
            MenuDrawing drawing{ctx, geometry_, 0, std::nullopt};
            float width = 0;
            each_leaf(menu.items, [&](const Item& item) { width = std::max(width, MenuDrawing::text_width(row, item)); });
            for (const Item& item : menu.items)
                if (item.kind == Kind::Submenu) width = std::max(width, MenuDrawing::text_width(row, item) + 16);
            drawing.width = std::max(width, 160.0f);
            tk::popup_below_id(row, popup, r.rect, drawing.width, [&](tk::Ui& in) {
                design::menu_style(in.style_mut());
                drawing.width = std::max(drawing.width, in.max_width());
                for (const Item& item : menu.items) {
                    if (item.kind == Kind::Separator) {
                        tk::separator(in);
                    } else if (item.kind == Kind::Submenu) {
                        // The submenu's title, then its items below it.
                        tk::label(in, item.text, tk::FontId{12, design::kInterSemiBold});
                        for (const Item& sub : item.items) drawing.row(in, sub);
                    } else {
                        drawing.row(in, item);
                    }
                }
                if (drawing.chosen) tk::close_popup_id(popup);
            });
            if (drawing.chosen) chosen = drawing.chosen;
        }
        ui.take(row);
    });
    if (!chosen) return std::nullopt;
    const Item* item = model_.find(*chosen);
    if (item && item->kind == Kind::Standard) return item->standard;
    (void)menu_event(*chosen);
    return std::nullopt;
}

}  // namespace orvo::ui::window_menu
