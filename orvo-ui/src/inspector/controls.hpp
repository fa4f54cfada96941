#pragma once
// The small controls every inspector section draws with: numeric drag fields
// and sliders over Dear ImGui's scalar widgets, check boxes and buttons that
// also record their accessibility entry (name, state, description, enabled),
// and rows laid out right to left. A field's entry describes it by the text
// it shows; a button's by its hover text.

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"

#include <optional>
#include <string>
#include <utility>

namespace orvo::ui::inspector::controls {

// The icon of the removal buttons.
inline constexpr design::Icon kDeleteIcon{0xE18E};

// How a numeric field shows and bounds its value.
struct Number {
    double min = 0;
    double max = 1;
    float speed = 0.01f;  // drag speed per point of pointer movement
    int decimals = 2;
    bool trim_zeros = false;  // "at most" `decimals`: trailing zeros left out
    std::string prefix;
    std::string suffix;
    bool slider = false;       // a slider across the range instead of a drag field
    bool logarithmic = false;  // the slider's scale
    float width = 96;
};

// The text the field shows for the value ("1.25×", "30 s", "0.500 s").
std::string shown(double value, const Number& number);

// The width of the field's text at the widest of its range's ends and `value`.
float widest_shown_width(const tk::Ui& ui, const Number& number, double value);

// A drag field (or slider) of `number.width` at the ui's next position, the
// value clamped to the range also when typed; whether it changed the value.
// `label` names it for accessibility.
bool number(tk::Ui& ui, const std::string& id, const std::string& label, double& value, const Number& number);

// A full-width row of `height`: the field at the right edge, the label left of
// it (cut to the space left with the full text on hover when `truncate`).
bool labelled_number(tk::Ui& ui, const std::string& id, const std::string& label, double& value, const Number& number,
                     float height, bool truncate);

// A check box with its accessibility entry.
tk::Response check(tk::Ui& ui, bool& value, const std::string& label);

// A button shown and recorded under its accessible name (the label when empty).
// With a hover text when one is given.
tk::Response button(tk::Ui& ui, tk::Button b, const std::string& name, const std::string& hover = {});

// An icon button (frameless until hovered when `quiet`), enabled as told.
tk::Response icon_button(tk::Ui& ui, design::Icon icon, const std::string& label, bool quiet, bool enabled = true,
                         const std::string& hover = {});

// A button of the text alone.
tk::Response text_button(tk::Ui& ui, const std::string& label, bool enabled = true);

// A group heading with its accessibility entry.
void heading(tk::Ui& ui, const std::string& text);

// A text with its accessibility entry.
tk::Response text(tk::Ui& ui, const std::string& text);

// A text broken into lines at spaces to fit the ui's width, recorded as one entry.
void wrapped_text(tk::Ui& ui, const std::string& text, std::optional<tk::Color32> color = {});

// A selectable button: selected while `selected`; whether a click chose it anew.
inline bool choice(tk::Ui& ui, const std::string& text, const std::string& salt, bool selected) {
    tk::Button b;
    b.content = {tk::Atom::of_text(text, {})};
    b.selected = selected;
    b.id_salt = salt;
    const tk::Response r = tk::button(ui, b);
    ui.ctx().record_access({r.id, tk::AccessRole::Button, text, selected, std::nullopt, "", r.rect.min, r.rect.max});
    return r.clicked && !selected;
}

// A collapsing group; its header is reported to accessibility under the title, open or not.
template <class F>
void group(tk::Ui& ui, const Text& title, const std::string& id, bool default_open, F&& body) {
    const tk::Vec2 top = ui.next_position();
    const float openness = design::disclosure_header(ui, title, id, default_open);
    const tk::Rect header{top, {top.x + ui.max_width(), ui.min_rect().max.y}};
    ui.ctx().record_access({tk::id_of(id), tk::AccessRole::Toggle, std::string(title.get()), false, openness > 0, "",
                            header.min, header.max});
    if (openness > 0) design::disclosure_body(ui, id, openness, std::forward<F>(body));
}

// Records a widget's accessibility entry.
void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, const std::string& name, bool selected = false,
            std::optional<bool> on = {}, std::string value = {});

}  // namespace orvo::ui::inspector::controls
