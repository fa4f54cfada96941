#pragma once
// The header strip of the editor window: the project menu with its entries
// and the style of its pop-up, the project's title with its unsaved mark,
// and the main actions of an open project. The header only chooses a
// command; the frame runs it after the header panel.

#include "orvo_ui/shell/commands.hpp"
#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo::ui::shell::header {

// The title of a display name: every trailing ".orvoplenk" taken off, then
// " •" when there are unsaved changes.
std::string title(std::string_view display_name, bool unsaved);
// The title's hover text: the whole display name, then " · Unsaved changes"
// in the current language when there are unsaved changes.
std::string title_hover(std::string_view display_name, bool unsaved);

// The project menu's minimum width for a window content width: 28 less, at
// least 1 and at most 212.
float menu_min_width(float content_width);

// How the menu pop-up changes the design's style.
struct MenuConfig {
    bool compact = false;        // the window is less than 300 points high
    float item_spacing_y = 2;
    tk::Vec2 button_padding{8, 4};
    std::optional<float> min_interact_height;  // compact only
};
MenuConfig project_menu_config(const tk::Context& ctx);
// Entries as plain rows: no frame in any state, no fill while inactive, and the spacing above.
void apply(const MenuConfig& config, tk::Style& style);

// The entries of the project menu, in order.
struct Entry {
    Text text;
    std::uint16_t icon = 0;
    Command command{};
};
struct Separator {};
struct Submenu {
    Text text;
    std::uint16_t icon = 0;
    std::vector<std::variant<Entry, Separator>> entries;
    // The whole submenu is disabled while this command is.
    std::optional<Command> gate;
};
using Item = std::variant<Entry, Separator, Submenu>;
const std::vector<Item>& project_menu_items();

// Where the entries of the menu and its submenus (by their icon) were drawn.
struct MenuGeometry {
    std::map<Command, tk::Rect> entries;
    std::map<std::uint16_t, tk::Rect> submenus;
    std::map<std::uint16_t, bool> submenu_enabled;
};

// Draws the entries into the open menu pop-up; a clicked enabled entry sets
// `chosen` and closes the whole menu (`menu_id`).
void project_menu(tk::Ui& ui, std::uint32_t menu_id, const std::function<bool(Command)>& enabled,
                  std::optional<Command>& chosen, MenuGeometry& geometry);

}  // namespace orvo::ui::shell::header
