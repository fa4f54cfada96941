#pragma once
// The pieces of every modal dialog: the sheet (a modal area with the window
// fill, stroke and shadow and 12-point corners), the header row with its
// optional close button, the padded body, the footer band whose first button
// sits at the right edge, and the check-box row.
//
// An owner assembles a dialog in this order inside the sheet's content:
// prepare (content width and no vertical spacing), header, body, footer;
// it closes the dialog when the header reports a close click or the sheet's
// response asks to close.

#include "orvo_ui/design/icon.hpp"
#include "orvo_i18n/text.hpp"

#include <functional>
#include <string>
#include <type_traits>

namespace orvo::ui::design::dialog {

// The sheet of a dialog of this id, for tk::show_modal.
tk::Modal sheet(std::string id, const tk::Context& ctx);
// The window's content width less 24 points, at least 1 and at most the dialog's own width.
float content_width(const tk::Context& ctx, float dialog_width);
// Sets the ui to the content width and its vertical item spacing to 0.
void prepare(tk::Ui& ui, float dialog_width);

// The title row; whether the close button was activated in this frame (never without one).
bool header(tk::Ui& ui, Icon icon, const std::string& title, bool closable);

// The content inside margins of 18 and 10 points, spacing 10 x 8; returns the content's result.
void body_frame(tk::Ui& ui, const std::function<void(tk::Ui&)>& content);
template <class F>
auto body(tk::Ui& ui, F&& content) {
    using R = std::invoke_result_t<F, tk::Ui&>;
    if constexpr (std::is_void_v<R>) {
        body_frame(ui, content);
    } else {
        R result{};
        body_frame(ui, [&](tk::Ui& inner) { result = content(inner); });
        return result;
    }
}

// The button band: the content is laid out right to left, wrapping.
void footer(tk::Ui& ui, const std::function<void(tk::Ui&)>& content);

// The check box of #C43E29 with a white mark while checked; the label in the normal text colour.
inline constexpr tk::Color32 kCheckedFill = tk::Color32::rgb(0xC43E29);
tk::Response check(tk::Ui& ui, bool& value, const Text& label);

}  // namespace orvo::ui::design::dialog
