#pragma once
// Icons: private-use code points drawn as glyphs of the icon font, or for the
// reserved points U+E000 (the product mark), U+E001 (a frame with two rows
// of dots) and U+E002 (a pointer arrow) painted directly; and the icon
// buttons that every screen uses.

#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvo::ui::design {

// The mark's own colour; a mark is never painted in another.
inline constexpr tk::Color32 kMarkColor = tk::Color32::rgb(0xF6563B);

struct FilledAction;

struct Icon {
    std::uint16_t code = 0;

    // Draws the icon centred on `center`, `size` points, in `color`.
    void paint(const tk::Ui& ui, tk::Vec2 center, float size, tk::Color32 color) const;
    // The icon as `size` x `size` content of a button or label; without a
    // colour it takes the widget's text colour.
    tk::Atom atom(float size, std::optional<tk::Color32> color = {}) const;
    // A button of the icon (15 points, the button's text colour), a gap of 6 and the label; at least 30 high.
    tk::Button button(std::string label) const;
    // The same without frame and fill until hovered, pressed or selected.
    tk::Button quiet(std::string label) const;
    // Shows the button, then paints the icon on its centre: in `color`, or in
    // the foreground colour of the button's interaction state.
    tk::Response centered(tk::Ui& ui, tk::Button button, float size, std::optional<tk::Color32> color = {}) const;
    // A square icon-only button (32 x 30), its frame hidden until hovered
    // unless selected; `label` is its accessible name.
    tk::Response tool_button(tk::Ui& ui, std::string label, bool selected, bool enabled) const;
    // The screen's primary action, filled with `fill`.
    FilledAction filled_action(std::string label, tk::Color32 fill, bool icon_only) const;
};

struct FilledAction {
    Icon icon;
    std::string label;
    tk::Color32 fill;
    bool icon_only = false;

    // Hover lightens the fill gradually up to 7.5 % towards white, a press
    // darkens it 7 % towards black at once; a focus ring while it has the keyboard.
    tk::Response show(tk::Ui& ui, bool enabled = true) const;
};

// The fill of a filled action: pressed, or hovered to the extent `hover` (0..1).
tk::Color32 filled_action_fill(tk::Color32 fill, float hover, bool pressed);

}  // namespace orvo::ui::design
